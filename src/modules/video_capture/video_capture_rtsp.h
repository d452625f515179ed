#pragma once
// Mirn::VideoCaptureRtsp: H.264 or Motion JPEG from an RTSP server such as a network camera
// (stream kind "rtsp"). The RTSP receiver runs the session on its own thread, reconnects every
// 2 seconds after a failure and calls back for each frame; the source pushes it into its
// hardware-decoder transfer and, while the owning entity records, into the frame cache manager.
//
// The source starts by itself at its first update when a URL is set; stop and start come from
// the capture commands or its controls. The password is a secret: the controls mask it and no
// text shows it (the URL is shown without one).
//
// Threads: construction, update, GUI, start, stop and destruction on the render thread; the frame
// callback on the receiver's thread. Stopping joins that thread, so no callback runs once stop
// returns and the decoder transfer may be emptied right after.

#include <memory>

#include "modules/video_capture/video_capture.h"

namespace Mirn {

class VideoCaptureRtsp final : public VideoCaptureBase, public HasCaptureState {
public:
    VideoCaptureRtsp(Engine& engine, const Config::PanoramaVideoStream& stream);
    ~VideoCaptureRtsp() override;

    ImageTransferApi* imageTransfer(const Config::PanoramaVideoStream& stream) override;
    void update(const UpdateContext& context, Config::PanoramaVideoStream& stream) override;
    void drawStreamGui(Config::PanoramaVideoStream& stream) override;
    const char* name() const override { return "RTSP"; }

    CaptureState captureState() override;
    bool applyCaptureCommand(CaptureCommand command) override;

    // Whether the receiver was started; failures are logged.
    bool init(Config::PanoramaVideoStream& stream);
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
