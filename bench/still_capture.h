#pragma once
// A capture whose image transfer shows one fixed texture: the benchmarks' stand-in for a camera
// whose picture is already on the GPU.

#include <utility>

#include "engine/engine.h"
#include "modules/video_capture/video_capture.h"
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

}  // namespace Mirn::BenchUtil
