#pragma once
// The benchmarks' stand-ins for cameras: StillCapture, whose image transfer shows one fixed
// texture (a picture already on the GPU), and LiveCapture, whose transfer is the one a live source
// of that pixel format owns: each pushed picture is copied into its pixel buffer as a capture
// thread does, and the entity's pump uploads and converts it.

#include <memory>
#include <utility>

#include "engine/engine.h"
#include "modules/video_capture/video_capture.h"
#include "sync/image_transfer.h"
#include "sync/image_transfer_api.h"

namespace Mirn::BenchUtil {

class StillTransfer final : public ImageTransferApi {
public:
    explicit StillTransfer(Texture texture) : texture_(std::move(texture)) {}
    bool update(const ImageTransferSettings&, double) override { return true; }
    Texture texture(const ImageTransferSettings&, int32_t kind) override { return kind == 0 ? texture_ : Texture(); }
    int32_t width() const override { return texture_.width(); }
    int32_t height() const override { return texture_.height(); }
    uint64_t packedSize() const override { return pack_frame_size(width(), height()); }
    ImageTransferStatus status() override { return {}; }
    float frameInterval(double) const override { return 0; }
    double lastFrameTime() const override { return 0; }
    double lastUploadTime() const override { return 0; }
    FrameMetadataOption lastUploadedMetadata() override { return {}; }
    NewFrameNotifier* newFrameNotifier() override { return &notifier_; }
    int32_t takeNewFrameFlag() override { return 0; }
    GpuDropDetector* gpuDropDetector() override { return nullptr; }
    const char* displayName() const override { return "Still"; }

private:
    Texture texture_;
    NewFrameNotifier notifier_;
};

class StillCapture final : public VideoCaptureBase {
public:
    StillCapture(Engine& engine, int32_t id, Texture texture)
        : VideoCaptureBase(id, Uuid::generate(), &engine.entityRegister(), nullptr), transfer_(std::move(texture)) {}
    ImageTransferApi* imageTransfer(const Config::PanoramaVideoStream&) override { return &transfer_; }
    const char* name() const override { return "Still"; }

private:
    StillTransfer transfer_;
};

class LiveCapture final : public VideoCaptureBase {
public:
    // Render thread (the transfer's GL objects).
    LiveCapture(Engine& engine, int32_t id, VideoCaptureFormat format, int32_t width, int32_t height)
        : VideoCaptureBase(id, Uuid::generate(), &engine.entityRegister(), nullptr),
          transfer_(instance_image_transfer(engine.transferServices(), format, pack_frame_size(width, height))) {}
    ImageTransferApi* imageTransfer(const Config::PanoramaVideoStream&) override { return transfer_.get(); }
    const char* name() const override { return "Live"; }
    // The capture side: the picture into the transfer's next buffer, submitted.
    void push(const Frame& picture) {
        if (Frame* buffer = transfer_->nextBuffer()) {
            frame_copy(picture, *buffer);
            transfer_->submitFrame(FrameMetadataOption::none());
        }
    }

private:
    std::unique_ptr<ImageTransfer> transfer_;
};

}  // namespace Mirn::BenchUtil
