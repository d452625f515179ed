#pragma once
// Mirn::VideoCaptureRtp: H.264 or Motion JPEG that a sender pushes as RTP to a local UDP port
// (stream kind "rtp"). The RTP receiver reassembles frames on its own thread and calls back for
// each one; the source pushes it into its hardware-decoder transfer and, while the owning entity
// records, into the frame cache manager.
//
// The source starts by itself at its first update when a port is set; stop and start come from
// the capture commands or its controls. A port outside 1..65535 is refused with an error.
//
// Threads: construction, update, GUI, start, stop and destruction on the render thread; the frame
// callback on the receiver's thread. Stopping joins that thread, so no callback runs once stop
// returns and the decoder transfer may be emptied right after.

#include <memory>

#include "modules/video_capture/video_capture.h"

namespace Mirn {

class VideoCaptureRtp final : public VideoCaptureBase, public HasCaptureState {
public:
    VideoCaptureRtp(Engine& engine, const Config::PanoramaVideoStream& stream);
    ~VideoCaptureRtp() override;

    ImageTransferApi* imageTransfer(const Config::PanoramaVideoStream& stream) override;
    void update(const UpdateContext& context, Config::PanoramaVideoStream& stream) override;
    void drawStreamGui(Config::PanoramaVideoStream& stream) override;
    const char* name() const override { return "RTP"; }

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
