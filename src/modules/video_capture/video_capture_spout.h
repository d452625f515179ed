#pragma once
// Mirn::VideoCaptureSpout: a texture that another program on the same machine shares through
// Spout. Spout is a Windows library (shared DirectX textures); this platform has none, so the
// source is inert: one clear message when it is made, a 1 x 1 texture, and a panel that says
// why. Project files keep their Spout settings untouched, so they still work where Spout exists.
//
// Threads: render thread.

#include <memory>

#include "modules/video_capture/video_capture.h"

namespace Mirn {

class VideoCaptureSpout final : public VideoCaptureBase {
public:
    struct Impl;

    static std::unique_ptr<VideoCaptureBase> create(Engine* engine, const Config::PanoramaVideoStream& stream);
    ~VideoCaptureSpout() override;

    ImageTransferApi* imageTransfer(const Config::PanoramaVideoStream& stream) override;
    void drawStreamGui(Config::PanoramaVideoStream& stream) override;
    const char* name() const override { return "Spout"; }

private:
    VideoCaptureSpout(const Config::PanoramaVideoStream& stream, Engine* engine, std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> impl_;
};

// The one line a Spout source logs when it is made on this platform.
inline constexpr const char* kSpoutUnavailable = "Spout is not available on this platform";

}  // namespace Mirn
