#pragma once
// Captures of entities that render a picture themselves and offer it as if it were a camera, so
// that it can be recorded, streamed, cloned or shown elsewhere. Both belong to their entity
// (never to the capture factory), have no thread, draw no controls and answer the transfer face
// with their own object.
//
// Mirn::VideoCaptureVirtualCamera (virtual camera, cubemap and persistence map entities): hands
// out the texture that the entity renders for read-back (HasDownloader). The entity sets that
// source in the step that creates the capture and calls update every frame, which stamps the
// times.
//
// Mirn::VideoCaptureVideoComposition (video composition entity): the entity pushes its composed
// texture every frame with setTexture (level 0 only); the capture shows it and estimates the frame
// interval. A mipmapped picture gets its levels built when a consumer takes it (the transfer's
// texture or picture), once per new picture: frames that nobody samples minified cost no chain.
//
// Threads: render thread; the stamped times (atomics) and the history (its own lock) may be read
// from any thread.

#include <memory>

#include "modules/video_capture/video_capture.h"

namespace Mirn {

class HasDownloader;
class Texture;

class VideoCaptureVirtualCamera final : public VideoCaptureBase {
public:
    struct Impl;
    // Stream id 0; `persistenceMap` names the transfer "Persistence Map" instead of "Virtual Camera".
    VideoCaptureVirtualCamera(Engine* engine, const Uuid& captureId, bool persistenceMap);
    ~VideoCaptureVirtualCamera() override;

    // Not owned; must be set before the transfer is asked for textures.
    void setTextureSource(HasDownloader* source);
    ImageTransferApi* imageTransfer(const Config::PanoramaVideoStream& stream) override;
    void update(const UpdateContext& context, Config::PanoramaVideoStream& stream) override;
    const char* name() const override { return "Virtual Camera"; }

private:
    std::unique_ptr<Impl> impl_;
};

class VideoCaptureVideoComposition final : public VideoCaptureBase {
public:
    struct Impl;
    // Stream id 0; shows a 1 x 1 texture until the first setTexture.
    VideoCaptureVideoComposition(Engine* engine, const Uuid& captureId);
    ~VideoCaptureVideoComposition() override;

    // The composed picture of this frame; the estimate of the frame interval moves halfway
    // towards the time since the previous call.
    void setTexture(Texture texture);
    // The picture as consumers see it, its mipmap levels up to date.
    Texture picture();
    ImageTransferApi* imageTransfer(const Config::PanoramaVideoStream& stream) override;
    const char* name() const override { return "Video Composition"; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
