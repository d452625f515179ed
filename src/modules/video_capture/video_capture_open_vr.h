#pragma once
// Mirn::VideoCaptureOpenVr: the picture of an OpenVR headset's front-facing camera as a stream,
// so the operator sees the real surroundings inside a scene. The headset layer delivers each
// camera frame as a GL texture of its own; the source requests the camera stream at creation,
// shows the newest frame's texture (never deleting it: it belongs to the headset layer) and maps
// its channels for colour or monochrome. Without a headset camera at creation (OpenVR is not
// part of every build) the source stays inert for its whole life and says so in its panel.
//
// Threads: render thread.

#include <memory>

#include "modules/video_capture/video_capture.h"

namespace Mirn {

class VideoCaptureOpenVr final : public VideoCaptureBase {
public:
    struct Impl;

    // Render thread; asks the engine's headset camera for a request when one is registered.
    static std::unique_ptr<VideoCaptureBase> create(Engine* engine, const Config::PanoramaVideoStream& stream);
    // Gives its request back (lowering the camera's count while the camera exists).
    ~VideoCaptureOpenVr() override;

    ImageTransferApi* imageTransfer(const Config::PanoramaVideoStream& stream) override;
    // Takes the newest camera frame (a 1 x 1 texture when there is none).
    void update(const UpdateContext& context, Config::PanoramaVideoStream& stream) override;
    void drawStreamGui(Config::PanoramaVideoStream& stream) override;
    const char* name() const override { return "OpenVR"; }

    bool cameraFound() const;

private:
    VideoCaptureOpenVr(const Config::PanoramaVideoStream& stream, Engine* engine, std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
