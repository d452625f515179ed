#pragma once
// Mirn::CudaSift: SIFT features of a grey image on the GPU (difference-of-Gaussian extrema over an
// image pyramid, sub-pixel refinement, edge rejection, orientations, 4 x 4 x 8 gradient
// descriptors) and brute-force matching of two feature lists. Every call only enqueues work on
// the stream it is given; nothing here waits for the GPU, so the caller records an event (or
// synchronises) before it reads counts, records or match results.
//
// The device memory around it: `SiftImage` (a pitched f32 image), `SiftPyramid` (the scratch
// memory and textures of one extraction, sized for one input size), `SiftDeviceFeatures` and
// `SiftHostFeatures` (feature lists of 576-byte `SiftFeature` records on the device and in
// page-locked host memory; the count is a host field that copies carry), and the descriptor
// normaliser's step program.
//
// Counts: an extraction counts every point it finds, more than maxPoints included; it stores only
// the first maxPoints, so the count word can exceed the list, and its reader clamps it.
// Threads: the thread whose current CUDA context owns the memory and streams (the render thread).
// Every constructor here needs a loaded driver (a valid Mirn::CudaDevice); CudaSift::create
// reports its absence as an empty handle.

#include <cstdint>
#include <memory>

#include "common/cuda/cuda_api.h"
#include "common/cuda/cuda_common.h"
#include "common/cuda/sift_feature.h"

namespace Mirn {

// Device memory freed with cuMemFree when the owner goes. Move-only.
class CudaDeviceBuffer {
public:
    CudaDeviceBuffer() = default;
    explicit CudaDeviceBuffer(cuda::CUdeviceptr pointer) : pointer_(pointer) {}
    ~CudaDeviceBuffer();
    CudaDeviceBuffer(CudaDeviceBuffer&& other) noexcept : pointer_(other.pointer_) { other.pointer_ = 0; }
    CudaDeviceBuffer& operator=(CudaDeviceBuffer&& other) noexcept;
    CudaDeviceBuffer(const CudaDeviceBuffer&) = delete;
    CudaDeviceBuffer& operator=(const CudaDeviceBuffer&) = delete;

    cuda::CUdeviceptr get() const { return pointer_; }
    explicit operator bool() const { return pointer_ != 0; }

private:
    cuda::CUdeviceptr pointer_ = 0;
};

// A non-owning view of a single-channel f32 device image: pitch in floats.
struct SiftImageView {
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0;
    cuda::CUdeviceptr data = 0;
};

class SiftImage {
public:
    // Allocates width x height floats with cuMemAllocPitch; the allocator's pitch replaces the hint.
    SiftImage(int32_t width, int32_t height, int32_t pitchHint);
    SiftImageView view() const { return view_; }

private:
    SiftImageView view_;
    CudaDeviceBuffer memory_;
};

// Scratch memory of one extraction: the shared difference-of-Gaussian region, the level images
// and a linear-filtered, clamped texture over each level used, plus the point counters.
class SiftPyramid {
public:
    SiftPyramid(int32_t width, int32_t height, int32_t octaves);
    ~SiftPyramid();
    SiftPyramid(const SiftPyramid&) = delete;
    SiftPyramid& operator=(const SiftPyramid&) = delete;

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int32_t octaves() const { return octaves_; }
    SiftImageView level(int32_t octave) const;
    cuda::CUtexObject texture(int32_t octave) const;
    cuda::CUdeviceptr dog() const { return memory_.get(); }
    cuda::CUdeviceptr counters() const { return counters_.get(); }

private:
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t octaves_ = 0;
    CudaDeviceBuffer memory_;
    CudaDeviceBuffer counters_;
    cuda::CUtexObject textures_[8] = {};
};

class SiftHostFeatures {
public:
    explicit SiftHostFeatures(int32_t capacity);  // page-locked; count 0
    ~SiftHostFeatures();
    SiftHostFeatures(const SiftHostFeatures&) = delete;
    SiftHostFeatures& operator=(const SiftHostFeatures&) = delete;

    int32_t count = 0;
    int32_t capacity() const { return capacity_; }
    SiftFeature* data() { return data_; }
    const SiftFeature* data() const { return data_; }

private:
    int32_t capacity_ = 0;
    SiftFeature* data_ = nullptr;
};

class SiftDeviceFeatures {
public:
    explicit SiftDeviceFeatures(int32_t capacity);
    SiftDeviceFeatures(SiftDeviceFeatures&&) noexcept = default;
    SiftDeviceFeatures& operator=(SiftDeviceFeatures&&) noexcept = default;

    int32_t count = 0;  // set by the owner, never by the kernels
    int32_t capacity() const { return capacity_; }
    cuda::CUdeviceptr data() const { return memory_.get(); }

    // Enqueues the host list's records (its count, clamped to this capacity) and takes its count.
    void upload(const SiftHostFeatures& host, cuda::CUstream stream);
    // Enqueues this list's records into the host list (clamped to its capacity), sets and returns
    // the host count. The host records are valid once the stream has reached the copy.
    int32_t download(SiftHostFeatures& host, cuda::CUstream stream) const;

private:
    int32_t capacity_ = 0;
    CudaDeviceBuffer memory_;
};

// The step program that turns a raw descriptor histogram into the final descriptor, each step on
// all 128 values v (norm starts at -1, the data cursor at 0):
//   0 write v as the descriptor, then norm := |v|2;  1 norm := |v|2;  2 norm := |v|1;
//   3 v := v / norm (a zero norm leaves v);  4 clip v to +-norm x data[cursor], cursor += 1;
//   5 v += data[cursor..cursor + 127], cursor += 128;  6 v := M v, M the 128 x 128 row-major
//   matrix at data[cursor];  7 v := sign(v) sqrt|v|.  Other codes do nothing; a step whose data
//   lies past n_data does nothing. Without steps no descriptor is written.
struct DescriptorNormalizerData {
    int32_t n_steps = 0;
    int32_t n_data = 0;
    const int32_t* steps = nullptr;
    const float* data = nullptr;
};

// One device block: the 24-byte header {n_steps, n_data, address of the steps, address of the
// data}, then the steps, then the data.
CudaDeviceBuffer uploadDescriptorNormalizer(const DescriptorNormalizerData& normalizer);

class CudaSift {
public:
    // The seven kernels loaded and the coefficient tables on the device; null on any failure
    // (logged). octaves 1..7.
    static std::unique_ptr<CudaSift> create(int32_t maxPoints, int32_t octaves, float initialBlur);
    ~CudaSift();
    CudaSift(const CudaSift&) = delete;
    CudaSift& operator=(const CudaSift&) = delete;

    int32_t maxPoints() const { return maxPoints_; }

    // Enqueues a whole extraction of `image` (the pyramid's size) into `features` (capacity at
    // least maxPoints) and, last, the copy of the point count into the page-locked `count`.
    void extract(SiftDeviceFeatures& features, cuda::CUdeviceptr normalizer, const SiftImageView& image,
                 int32_t octaves, float threshold, float lowestScale, SiftPyramid& pyramid, uint32_t* count,
                 cuda::CUstream stream);
    // Matches every feature of `a` against all of `b`, filling a's match fields; nothing is
    // enqueued when either list is empty.
    void match(SiftDeviceFeatures& a, const SiftDeviceFeatures& b, cuda::CUstream stream) const;

private:
    enum Kernel { kOrientations, kDescriptors, kMatch, kFindPoints, kLaplace, kLowPass, kScaleDown, kKernelCount };
    CudaSift() = default;
    bool launch(Kernel kernel, uint32_t gridX, uint32_t gridY, uint32_t blockX, uint32_t blockY, void** parameters,
                cuda::CUstream stream, const char* message) const;

    CudaKernel kernels_[kKernelCount];
    CudaDeviceBuffer lowPassKernel_;
    CudaDeviceBuffer scaleDownKernel_;
    CudaDeviceBuffer laplaceKernel_;
    int32_t maxPoints_ = 0;
};

void matchSiftData(const CudaSift& sift, SiftDeviceFeatures& a, const SiftDeviceFeatures& b, cuda::CUstream stream);

}  // namespace Mirn
