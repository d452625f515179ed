#pragma once
// Mirn::NetworkReceiverCapture: what the RTP and RTSP sources share. A receiver of their own
// reassembles coded frames (H.264 or MJPEG) on its own thread and calls back for each one; the
// frame goes into the source's hardware-decoder transfer and, while the owning entity records,
// into the frame cache manager. The subclass names the receiver and what it needs to start.
//
// The source starts by itself at its first update when its target (port, URL) is set; stop and
// start come from the capture commands or its controls. Until the running receiver's first
// picture the source's status says "Connecting…" (an RTSP receiver: why its last session failed).
//
// Threads: construction, update, GUI, start, stop and destruction on the render thread; the frame
// callback on the receiver's thread. Stopping joins that thread, so no callback runs once stop
// returns and the decoder transfer may be emptied right after. The trap: a subclass's destructor
// must call stop() before it frees its receiver.

#include <cstdint>
#include <memory>
#include <string>

#include "mirn_rs/video/frame_callback.h"
#include "modules/video_capture/video_capture.h"

namespace Mirn {

class NetworkReceiverCapture : public VideoCaptureBase, public HasCaptureState {
public:
    ImageTransferApi* imageTransfer(const Config::PanoramaVideoStream& stream) override;
    void update(const UpdateContext& context, Config::PanoramaVideoStream& stream) override;

    CaptureState captureState() override;
    bool applyCaptureCommand(CaptureCommand command) override;

    // Whether the receiver was started; failures are logged.
    bool init(Config::PanoramaVideoStream& stream);
    void stop();

protected:
    NetworkReceiverCapture(Engine& engine, const Config::PanoramaVideoStream& stream);
    ~NetworkReceiverCapture() override;

    // Whether an update may start the receiver (a port, a URL is set); says nothing.
    virtual bool hasTarget(const Config::PanoramaVideoStream& stream) const = 0;
    // False with the reason logged when the target cannot be used.
    virtual bool checkTarget(const Config::PanoramaVideoStream& stream) const = 0;
    // "RTP input only supports MJPEG and H264" and the like.
    virtual const char* codecRefusal() const = 0;
    // `label` names the source in the receiver's log lines (sourceLabel).
    virtual bool startReceiver(const Config::PanoramaVideoStream& stream, mirn_rs::video::FrameCallback callback,
                               void* userData, const std::string& label) = 0;
    // What the receiver reaches, for the log: the URL without credentials, "port N".
    virtual std::string targetText(const Config::PanoramaVideoStream& stream) const = 0;
    // The source as its log lines name it: the owning entity's name, the stream id and the target.
    std::string sourceLabel(const Config::PanoramaVideoStream& stream) const;
    // Whether the entity register knows the entity that owns this source.
    bool ownerKnown() const;
    virtual void stopReceiver() = 0;  // joins the receiver's thread
    // Renames the running receiver's source in its log lines.
    virtual void relabelReceiver(const std::string& label) = 0;
    virtual bool receiverRunning() = 0;
    // What the source's status says while the running receiver has shown no picture:
    // "Connecting…" unless the receiver knows why it cannot open.
    virtual SourceStatus statusBeforePicture(const Config::PanoramaVideoStream& stream);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
