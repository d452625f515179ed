#pragma once
// Mirn::VideoCaptureRtsp: H.264 or Motion JPEG from an RTSP server such as a network camera
// (stream kind "rtsp"), through the program's RTSP receiver, which reconnects every 2 seconds
// after a failure (see NetworkReceiverCapture for the frames' way, the start and the threads).
// The password is a secret: the controls mask it and no text shows it (the URL is shown
// without one).

#include "modules/video_capture/network_receiver_capture.h"

namespace mirn_rs::video::rtsp {
struct RtspReceiverHandle;
}

namespace Mirn {

class VideoCaptureRtsp final : public NetworkReceiverCapture {
public:
    VideoCaptureRtsp(Engine& engine, const Config::PanoramaVideoStream& stream);
    ~VideoCaptureRtsp() override;

    void drawStreamGui(Config::PanoramaVideoStream& stream) override;
    const char* name() const override { return "RTSP"; }

private:
    bool hasTarget(const Config::PanoramaVideoStream& stream) const override;
    bool checkTarget(const Config::PanoramaVideoStream& stream) const override;
    const char* codecRefusal() const override { return "RTSP input only supports MJPEG and H264"; }
    bool startReceiver(const Config::PanoramaVideoStream& stream, mirn_rs::video::FrameCallback callback,
                       void* userData, const std::string& label) override;
    std::string targetText(const Config::PanoramaVideoStream& stream) const override;
    void stopReceiver() override;
    void relabelReceiver(const std::string& label) override;
    bool receiverRunning() override;
    // "Cannot open rtsp://10.0.0.5/h264: <the last session's error>; tried again every 2 s".
    SourceStatus statusBeforePicture(const Config::PanoramaVideoStream& stream) override;

    mirn_rs::video::rtsp::RtspReceiverHandle* receiver_ = nullptr;
};

}  // namespace Mirn
