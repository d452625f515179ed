#pragma once
// Mirn::ImageTransferCudaMemory: the transfer of frames that already lie in CUDA device memory
// (the GStreamer sink's RGBA buffers): the producer hands each frame's device pointer, size, row
// pitch and a release callback; the render thread copies the newest frame straight into an RGBA
// texture registered with CUDA. Frames are held, not copied, until the transfer gives them back
// through their release callback; at most three are held. Without the engine's CUDA device
// nothing is uploaded, and submitted frames still cycle through and are released.
//
// Threads: submitFrame and releaseHeldBuffers on the producer's thread; the render face and
// destruction on the render thread. A release never runs while the render thread copies from
// that frame.

#include <functional>
#include <memory>

#include "sync/image_transfer_api.h"
#include "sync/image_transfer_settings.h"

namespace Mirn {

struct TransferServices;

class ImageTransferCudaMemoryThreadedApi {
public:
    virtual ~ImageTransferCudaMemoryThreadedApi() = default;
    // False when the transfer no longer accepts frames (then `release` has run already).
    virtual bool submitFrame(uint64_t devicePointer, int32_t width, int32_t height, int32_t pitch,
                             std::function<void()> release) = 0;
    // Gives every held frame back at once (the producer stops).
    virtual void releaseHeldBuffers() = 0;
    virtual bool isInitialized() const = 0;
};

class ImageTransferCudaMemory final : public ImageTransferApi, public ImageTransferCudaMemoryThreadedApi {
public:
    ImageTransferCudaMemory();
    explicit ImageTransferCudaMemory(const TransferServices& services);  // render thread
    ~ImageTransferCudaMemory() override;
    ImageTransferCudaMemory(ImageTransferCudaMemory&&) noexcept;
    ImageTransferCudaMemory& operator=(ImageTransferCudaMemory&&) noexcept;

    bool submitFrame(uint64_t devicePointer, int32_t width, int32_t height, int32_t pitch,
                     std::function<void()> release) override;
    void releaseHeldBuffers() override;
    bool isInitialized() const override { return impl_ != nullptr; }

    bool update(const ImageTransferSettings& settings, double now) override;
    Texture texture(const ImageTransferSettings& settings, int32_t kind) override;
    int32_t width() const override;
    int32_t height() const override;
    uint64_t packedSize() const override;
    ImageTransferStatus status() override;
    float frameInterval(double now) const override;
    double lastFrameTime() const override;
    double lastUploadTime() const override;
    FrameMetadataOption lastUploadedMetadata() override { return FrameMetadataOption::none(); }
    NewFrameNotifier* newFrameNotifier() override;
    int32_t takeNewFrameFlag() override;
    GpuDropDetector* gpuDropDetector() override;
    const char* displayName() const override { return "CUDAMemory"; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
