#pragma once
// Mirn::VideoCapturePlugin: the video source of a stream of kind `plugin`, whose `type_id` names
// a video-capture type a plug-in registered. It drives the type's callbacks: init once, update
// every frame, gui in the stream's panel, shutdown when the source ends (and shutdown + init when
// the plug-in's library was reloaded). The plug-in delivers pictures from threads of its own:
// raw frames into the buffers of a per-format transfer (set_frame_format gives the writer), or
// coded H.264/H.265/MJPEG frames that go to the source's decoder (start_coded_input).
//
// Threads: phases on the render thread; next_buffer, submit_buffer and push_coded_frame on any
// plug-in thread until the source ends. The trap: set_frame_format and start/stop_coded_input
// replace the transfer and the decoder while plug-in threads may be writing. Every writer call
// takes the source's writer lock, so no transfer or decoder is replaced or destroyed while a
// thread is inside it; a buffer handed out before a replacement is never submitted to the new
// transfer, and its transfer is kept (retired) until that buffer is given back, so the plug-in
// never writes into freed memory.
//
// A fault inside a callback is contained like the plug-in entity's (question, then "PLUGIN HAS
// CRASHED"; the source is never called again and its transfer keeps the last picture).

#include <memory>

#include "modules/video_capture/video_capture.h"

namespace Mirn {

class Engine;
class Entity;
class PluginManager;
namespace Config {
struct PanoramaVideoStream;
}

class VideoCapturePlugin final : public VideoCaptureBase {
public:
    struct Impl;
    // Runs init (when the type is registered). Render thread.
    static std::unique_ptr<VideoCaptureBase> create(Engine& engine, Entity* entity, Config::PanoramaVideoStream& stream);
    VideoCapturePlugin(Engine& engine, Config::PanoramaVideoStream& stream, std::unique_ptr<Impl> impl);
    // Shutdown, then the writers are cut off and the transfers freed.
    ~VideoCapturePlugin() override;

    ImageTransferApi* imageTransfer(const Config::PanoramaVideoStream& stream) override;
    void update(const UpdateContext& context, Config::PanoramaVideoStream& stream) override;
    void drawStreamGui(Config::PanoramaVideoStream& stream) override;
    // The stream's type_name, "Unknown Video Capture Plugin" before a registration filled it.
    const char* name() const override;

    bool crashed() const;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
