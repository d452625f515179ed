#pragma once
// Mirn::VideoCaptureRtp: H.264 or Motion JPEG that a sender pushes as RTP to a local UDP port
// (stream kind "rtp"), through the program's RTP receiver (see NetworkReceiverCapture for the
// frames' way, the start and the threads). A port outside 1..65535 is refused with an error.

#include "modules/video_capture/network_receiver_capture.h"

namespace mirn_rs::video::rtp {
struct RtpReceiverHandle;
}

namespace Mirn {

class VideoCaptureRtp final : public NetworkReceiverCapture {
public:
    VideoCaptureRtp(Engine& engine, const Config::PanoramaVideoStream& stream);
    ~VideoCaptureRtp() override;

    void drawStreamGui(Config::PanoramaVideoStream& stream) override;
    const char* name() const override { return "RTP"; }

private:
    bool hasTarget(const Config::PanoramaVideoStream& stream) const override;
    bool checkTarget(const Config::PanoramaVideoStream& stream) const override;
    const char* codecRefusal() const override { return "RTP input only supports MJPEG and H264"; }
    bool startReceiver(const Config::PanoramaVideoStream& stream, mirn_rs::video::FrameCallback callback,
                       void* userData, const std::string& label) override;
    std::string targetText(const Config::PanoramaVideoStream& stream) const override;
    void stopReceiver() override;
    void relabelReceiver(const std::string& label) override;
    bool receiverRunning() override;

    mirn_rs::video::rtp::RtpReceiverHandle* receiver_ = nullptr;
};

}  // namespace Mirn
