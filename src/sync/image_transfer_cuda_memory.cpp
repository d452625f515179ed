/*
 * Hands RGBA frames in CUDA device memory from a producing thread to the render thread, which
 * copies them into an OpenGL texture. submitFrame() places the device pointer and its release
 * callback in a triple buffer; update() takes a published frame, copies it through a registered
 * graphics resource, then builds mipmaps or runs the image filter. The producer's memory stays
 * borrowed until its slot is reused, releaseHeldBuffers() runs or the transfer is destroyed. One
 * mutex covers submitting, the other keeps the front frame from being released during a copy.
 */
#include "sync/image_transfer_cuda_memory.h"

#include <mutex>

#include "common/cuda/cuda_common.h"
#include "common/cuda/cuda_device.h"
#include "graphics/detector/gpu_drop_detector.h"
#include "graphics/texture/image_filter.h"
#include "sync/transfer_services.h"
#include "sync/triple_buffer.h"
#include "utils/checked_cast.h"
#include "utils/chrono.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/thread.h"

namespace Mirn {

namespace image_transfer_cuda_memory_detail {
// A borrowed device frame; data == 0 marks an empty slot, and pitch is the row stride in bytes.
struct CudaFrame {
    uint64_t data = 0;
    int64_t pitch = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::function<void()> release;

    // Clearing the callback after the call makes a second giveBack() on the same slot harmless, so
    // a frame is returned once even when several paths reach it.
    void giveBack() {
        if (release) {
            release();
            release = nullptr;
        }
        data = 0;
        pitch = 0;
        width = height = 0;
    }
};
}  // namespace image_transfer_cuda_memory_detail
using image_transfer_cuda_memory_detail::CudaFrame;
namespace {

const char* result_name(cuda::CUresult result) { return cuda_result_desc(result).name; }

}  // namespace

struct ImageTransferCudaMemory::Impl {
    explicit Impl(const TransferServices& s)
        : cudaDevice(s.cudaReady),
          lastSubmitTime(time_now_s()),
          history("ImageTransferCudaMemory::frameTimeHistory", lastSubmitTime.load()),
          filter(ImageFilter::create(*s.meshes, *s.shaders)),
          detector(GpuDropDetector::create(*s.shaders, s.dropDetector)) {}

    std::function<bool()> cudaDevice;
    std::atomic<float> intervalAverage{0.0f};
    // Must stay declared before history, whose initializer reads it. Starting at the creation time
    // makes the first interval run from construction.
    std::atomic<double> lastSubmitTime{0.0};
    std::atomic<double> lastUploadTime{0.0};
    FrameTimeHistory history;
    NewFrameNotifier notifier;
    std::mutex run;  // "ImageTransferCudaMemory::run": accepting, and the producer's whole submit
    bool accepting = true;
    TripleBuffer<CudaFrame> frames;
    // Held by the render thread while it copies from the front frame, and by a release of held
    // frames, so a frame never goes back to its producer in the middle of its copy.
    std::mutex copying;
    Texture output;
    // CUDA's registration of the current output texture; null when there is none, and then no
    // frame is copied.
    cuda::CUgraphicsResource resource = nullptr;
    ImageFilter filter;
    GpuDropDetector detector;

    bool cudaReady() const { return cudaDevice && cudaDevice(); }
    void copyFront();
};

void ImageTransferCudaMemory::Impl::copyFront() {
    std::lock_guard lock(copying);
    const CudaFrame& frame = frames.front();
    if (frame.data == 0) return;
    const cuda::CudaFunctions& cu = cuda::cu();
    // A texture's registration is bound to its storage, so a size change drops the old
    // registration before the texture is replaced, then registers the new one.
    if (!output.valid() || output.width() != frame.width || output.height() != frame.height) {
        if (resource != nullptr) cu.cuGraphicsUnregisterResource(resource);
        resource = nullptr;
        output = Texture::create({frame.width, frame.height}, TextureType::Tex2d, TextureFormat::RGBA,
                                 TextureFilter::Mipmap, TextureWrap::ClampToEdge);
        const cuda::CUresult registered = cu.cuGraphicsGLRegisterImage(
            &resource, output.id(), cuda::GL_TEXTURE_2D_TARGET, cuda::CU_GRAPHICS_REGISTER_FLAGS_WRITE_DISCARD);
        if (registered != cuda::CUDA_SUCCESS) {
            resource = nullptr;
            MIRN_LOG_ERROR("Failed to register GL texture for CUDA write (%s)", result_name(registered));
        }
    }
    if (resource == nullptr) return;
    // CUDA may touch the texture only between map and unmap, and OpenGL must not use it in that
    // time. Hence the errors below are logged without returning, so the unmap at the end is still
    // reached.
    cuda::CUresult result = cu.cuGraphicsMapResources(1, &resource, nullptr);
    if (result != cuda::CUDA_SUCCESS) {
        MIRN_LOG_ERROR("Failed to map GL texture for CUDA (%s)", result_name(result));
        return;
    }
    cuda::CUarray array = nullptr;
    result = cu.cuGraphicsSubResourceGetMappedArray(&array, resource, 0, 0);
    if (result != cuda::CUDA_SUCCESS) {
        MIRN_LOG_ERROR("Failed to get mapped array (%s)", result_name(result));
    } else if (array != nullptr) {
        cuda::CUDA_MEMCPY2D copy{};
        copy.srcMemoryType = cuda::CU_MEMORYTYPE_DEVICE;
        copy.srcDevice = frame.data;
        copy.srcPitch = static_cast<size_t>(frame.pitch);
        copy.dstMemoryType = cuda::CU_MEMORYTYPE_ARRAY;
        copy.dstArray = array;
        // Four bytes per RGBA pixel: a 1920 pixel row copies 7680 bytes, while srcPitch may be
        // larger to step over row padding.
        copy.WidthInBytes = static_cast<size_t>(frame.width) * 4;
        copy.Height = static_cast<size_t>(frame.height);
        result = cu.cuMemcpy2D(&copy);
        if (result != cuda::CUDA_SUCCESS) MIRN_LOG_ERROR("Failed to copy RGBA to GL texture (%s)", result_name(result));
    }
    cu.cuGraphicsUnmapResources(1, &resource, nullptr);
}

ImageTransferCudaMemory::ImageTransferCudaMemory() = default;
ImageTransferCudaMemory::ImageTransferCudaMemory(const TransferServices& services)
    : impl_(std::make_unique<Impl>(services)) {}
ImageTransferCudaMemory::ImageTransferCudaMemory(ImageTransferCudaMemory&&) noexcept = default;
ImageTransferCudaMemory& ImageTransferCudaMemory::operator=(ImageTransferCudaMemory&&) noexcept = default;

// A moved-from object has no impl_ and nothing to return. Taking run first lets a submit in
// progress finish before the slots are emptied; where both mutexes are needed, run comes before
// copying.
ImageTransferCudaMemory::~ImageTransferCudaMemory() {
    if (!impl_) return;
    std::lock_guard run(impl_->run);
    impl_->accepting = false;
    {
        std::lock_guard copying(impl_->copying);
        impl_->frames.forEach([](CudaFrame& frame) { frame.giveBack(); });
    }
    if (impl_->resource != nullptr && impl_->cudaReady()) cuda::cu().cuGraphicsUnregisterResource(impl_->resource);
}

// Takes over the duty to call release, even on refusal, when it is called at once and false is
// returned. Callbacks can run here with run held, so a callback must not submit to the same
// transfer: the mutex is not recursive.
bool ImageTransferCudaMemory::submitFrame(uint64_t devicePointer, int32_t width, int32_t height, int32_t pitch,
                                          std::function<void()> release) {
    if (!impl_) {
        if (release) release();
        return false;
    }
    Impl& m = *impl_;
    std::lock_guard run(m.run);
    if (!m.accepting) {
        if (release) release();
        return false;
    }
    // The back slot never is the front one: what it still holds was overtaken, never shown.
    CudaFrame& back = m.frames.back();
    // Must precede the assignment, which would otherwise overwrite the old callback and leave that
    // memory borrowed for good.
    back.giveBack();
    back = {devicePointer, pitch, width, height, std::move(release)};
    m.frames.publish();
    const double now = time_now_s();
    const float since = MIRN_CAST(float, now - m.lastSubmitTime.load());
    // Each new interval weighs half: an average of 0.016 s and a gap of 0.020 s give 0.018 s.
    m.intervalAverage = 0.5f * since + 0.5f * m.intervalAverage.load();
    m.lastSubmitTime = now;
    m.notifier.notify();
    m.history.lock()->push_back(now);
    return true;
}

// Empties the slots under copying, so it waits for a running copy. The output texture keeps its
// last picture, and copyFront() skips an emptied slot because its data is 0.
void ImageTransferCudaMemory::releaseHeldBuffers() {
    if (!impl_) return;
    std::lock_guard copying(impl_->copying);
    impl_->frames.forEach([](CudaFrame& frame) { frame.giveBack(); });
}

bool ImageTransferCudaMemory::update(const ImageTransferSettings& settings, double /*now*/) {
    MIRN_ASSERT_THREAD(kThreadRender);
    if (!impl_) return false;
    Impl& m = *impl_;
    bool result = false;
    if (m.frames.take() && m.cudaReady()) {
        m.copyFront();
        m.lastUploadTime = time_now_s();
        if (m.output.valid()) {
            if (settings.apply_filter && m.filter.valid()) {
                m.filter.apply(settings.filter, m.output);
            } else {
                // The copy fills only level 0 of a mipmapped texture, so the smaller levels must
                // be rebuilt for each picture.
                m.output.generateMipmaps();
            }
        }
        result = true;
    }
    // Runs on updates without a new frame too, with result telling the detector which case it is.
    if (m.detector.valid()) m.detector.update(texture(settings, 0), settings.black_frame_timeout_ms, result);
    return result;
}

Texture ImageTransferCudaMemory::texture(const ImageTransferSettings& settings, int32_t kind) {
    if (kind != 0 || !impl_) return Texture();
    if (settings.apply_filter && impl_->filter.valid()) return impl_->filter.outputTexture();
    return impl_->output;
}

// Taken from the output texture, so a newly submitted size shows only once update() has copied
// that frame.
int32_t ImageTransferCudaMemory::width() const { return impl_ ? texture_size(impl_->output).x : 0; }
int32_t ImageTransferCudaMemory::height() const { return impl_ ? texture_size(impl_->output).y : 0; }
uint64_t ImageTransferCudaMemory::packedSize() const { return pack_frame_size(width(), height()); }

ImageTransferStatus ImageTransferCudaMemory::status() {
    ImageTransferStatus status;
    if (!impl_) return status;
    status.history = &impl_->history;
    // lastUploadTime stays 0.0 until update() first takes a frame.
    status.hasUploaded = impl_->lastUploadTime.load() > 2.220446049250313e-13;
    return status;
}

// Within the average interval the average is returned; a later frame pulls the estimate halfway
// towards the elapsed time, and from ten averages on the input counts as stalled. With an average
// of 0.02 s, 0.01 s elapsed gives 0.02, 0.1 s gives 0.06 and 0.3 s gives -1.
float ImageTransferCudaMemory::frameInterval(double now) const {
    if (!impl_) return -1.0f;
    const float average = impl_->intervalAverage.load();
    const float since = MIRN_CAST(float, now - impl_->lastSubmitTime.load());
    if (average > since) return average;
    if (since < 10.0f * average) return average + (since - average) * 0.5f;
    return -1.0f;
}

double ImageTransferCudaMemory::lastFrameTime() const { return impl_ ? impl_->lastSubmitTime.load() : 0.0; }
double ImageTransferCudaMemory::lastUploadTime() const { return impl_ ? impl_->lastUploadTime.load() : 0.0; }
NewFrameNotifier* ImageTransferCudaMemory::newFrameNotifier() { return impl_ ? &impl_->notifier : nullptr; }
// Reads and clears the count in one exchange, so a frame submitted meanwhile is kept for the next
// call.
int32_t ImageTransferCudaMemory::takeNewFrameFlag() { return impl_ ? impl_->notifier.exchange(0) : 0; }
GpuDropDetector* ImageTransferCudaMemory::gpuDropDetector() {
    return impl_ && impl_->detector.valid() ? &impl_->detector : nullptr;
}

}  // namespace Mirn
