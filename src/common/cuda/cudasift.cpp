/*
 * Runs SIFT extraction and matching on the GPU by launching kernels on a caller's stream, and
 * manages the device and page-locked memory they use. CudaSift::create loads the kernels and
 * uploads the coefficient tables; extract then wraps its arguments in a local Steps object and
 * lets Sift::run_extraction call the steps in order. Levels, textures and counters live in a
 * SiftPyramid that the steps share, so one pyramid serves one extraction at a time. Extraction
 * delivers its count through a separate word, and the owner must put it into the feature list
 * before matching or downloading.
 */
#include "common/cuda/cudasift.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "common/cuda/sift_plan.h"
#include "utils/checked_cast.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"

namespace Mirn {

using namespace cuda;

namespace {
// Host and device lists use the same record layout, so whole lists are copied as count times this
// size. The assertion pins the size because the kernels address the records by it; a changed field
// must be matched there.
constexpr size_t kRecordBytes = sizeof(SiftFeature);
static_assert(kRecordBytes == 576);

// The driver entries this path calls beyond those every CUDA user has.
bool driver_complete() {
    // The driver loader reports success even when entries are missing, so a valid device does not
    // prove that these pointers are set. Checking them once in create lets the rest of the file
    // call them without tests.
    const CudaFunctions& c = cu();
    return c.cuLaunchKernel != nullptr && c.cuMemAlloc != nullptr && c.cuMemFree != nullptr &&
           c.cuMemAllocPitch != nullptr && c.cuMemcpyHtoD != nullptr && c.cuMemcpyHtoDAsync != nullptr &&
           c.cuMemcpyDtoHAsync != nullptr && c.cuMemsetD32Async != nullptr && c.cuTexObjectCreate != nullptr &&
           c.cuTexObjectDestroy != nullptr && c.cuMemHostAlloc != nullptr && c.cuMemFreeHost != nullptr;
}
}  // namespace

// ---- memory ------------------------------------------------------------------------------------

CudaDeviceBuffer::~CudaDeviceBuffer() {
    if (pointer_ != 0) cu().cuMemFree(pointer_);
}

// The block already held is freed before the other's is taken over. The self-assignment test
// matters because otherwise the buffer would free its own memory and then keep the stale address.
CudaDeviceBuffer& CudaDeviceBuffer::operator=(CudaDeviceBuffer&& other) noexcept {
    if (this != &other) {
        if (pointer_ != 0) cu().cuMemFree(pointer_);
        pointer_ = other.pointer_;
        other.pointer_ = 0;
    }
    return *this;
}

SiftImage::SiftImage(int32_t width, int32_t height, int32_t pitchHint) {
    view_.width = width;
    view_.height = height;
    view_.pitch = pitchHint;
    CUdeviceptr pointer = 0;
    size_t pitchBytes = 0;
    // Width goes in as bytes and the driver answers with a pitch in bytes, while views count in
    // floats. A returned pitch of 7680 bytes, for example, becomes 1920.
    cu().cuMemAllocPitch(&pointer, &pitchBytes, MIRN_CAST(uint64_t, width) * 4, MIRN_CAST(uint64_t, height), 4);
    memory_ = CudaDeviceBuffer(pointer);
    view_.data = pointer;
    view_.pitch = MIRN_CAST(int32_t, pitchBytes / 4);
}

SiftPyramid::SiftPyramid(int32_t width, int32_t height, int32_t octaves)
    : width_(width), height_(height), octaves_(octaves) {
    const Sift::PyramidLayout layout = Sift::pyramid_layout(width, height, octaves);
    CUdeviceptr pointer = 0;
    size_t pitchBytes = 0;
    // The float total is rounded up to blocks of 4096 floats, each taking four rows of 4096 bytes.
    // For 10000 floats that is 3 blocks, so 12 rows or 49152 bytes, enough for the 40000 needed.
    // The memory is then addressed linearly through the layout's offsets, so the returned pitch is
    // not used.
    const uint64_t rows = MIRN_CAST(uint64_t, (layout.totalFloats() + 4095) / 4096 * 4);
    cu().cuMemAllocPitch(&pointer, &pitchBytes, 4096, rows, 4);
    memory_ = CudaDeviceBuffer(pointer);
    CUdeviceptr counters = 0;
    cu().cuMemAlloc(&counters, Sift::kCounterCount * sizeof(uint32_t));
    counters_ = CudaDeviceBuffer(counters);
    // Slot i follows the order of layout.levels, which runs opposite to octave numbers; texture()
    // does the conversion. Each texture is a window into the shared block, starting at the level's
    // offset turned from floats into bytes.
    for (int32_t i = 0; i < octaves; ++i) {
        const Sift::Level& level = layout.levels[size_t(i)];
        CUDA_RESOURCE_DESC resource{};
        resource.resType = CU_RESOURCE_TYPE_PITCH2D;
        resource.res.pitch2D.devPtr = pointer + MIRN_CAST(uint64_t, level.offset) * 4;
        resource.res.pitch2D.format = CU_AD_FORMAT_FLOAT;
        resource.res.pitch2D.numChannels = 1;
        resource.res.pitch2D.width = MIRN_CAST(uint64_t, level.width);
        resource.res.pitch2D.height = MIRN_CAST(uint64_t, level.height);
        resource.res.pitch2D.pitchInBytes = MIRN_CAST(uint64_t, level.pitch) * 4;
        CUDA_TEXTURE_DESC description{};
        // Clamping makes reads beyond the border return the edge pixel. No flags are set, so
        // coordinates are in texels and not normalised to 0..1.
        description.addressMode[0] = description.addressMode[1] = CU_TR_ADDRESS_MODE_CLAMP;
        description.filterMode = CU_TR_FILTER_MODE_LINEAR;
        cu().cuTexObjectCreate(&textures_[i], &resource, &description, nullptr);
    }
}

// Textures are destroyed in the body, before the members' destructors free the memory they refer
// to. Slots still at zero are skipped.
SiftPyramid::~SiftPyramid() {
    for (int32_t i = 0; i < octaves_; ++i) {
        if (textures_[i] != 0) cu().cuTexObjectDestroy(textures_[i]);
    }
}

// The layout is recomputed from the stored size on each call, so the arguments must be the ones
// the constructor allocated for. The address is the block's base plus the level's offset in bytes.
SiftImageView SiftPyramid::level(int32_t octave) const {
    const Sift::PyramidLayout layout = Sift::pyramid_layout(width_, height_, octaves_);
    const Sift::Level& level = layout.octave(octave);
    return {level.width, level.height, level.pitch, memory_.get() + MIRN_CAST(uint64_t, level.offset) * 4};
}

CUtexObject SiftPyramid::texture(int32_t octave) const {
    // With 5 octaves, octave 5 is in slot 0 and octave 1 in slot 4. Valid octaves run from 1 to
    // the pyramid's count.
    return textures_[MIRN_CAST(uint32_t, octaves_ - octave)];
}

SiftHostFeatures::SiftHostFeatures(int32_t capacity) : capacity_(capacity) {
    void* pointer = nullptr;
    cu().cuMemHostAlloc(&pointer, MIRN_CAST(uint64_t, capacity) * kRecordBytes, 0);
    data_ = static_cast<SiftFeature*>(pointer);
}

SiftHostFeatures::~SiftHostFeatures() {
    if (data_ != nullptr) cu().cuMemFreeHost(data_);
}

SiftDeviceFeatures::SiftDeviceFeatures(int32_t capacity) : capacity_(capacity) {
    CUdeviceptr pointer = 0;
    cu().cuMemAlloc(&pointer, MIRN_CAST(uint64_t, capacity) * kRecordBytes);
    memory_ = CudaDeviceBuffer(pointer);
}

void SiftDeviceFeatures::upload(const SiftHostFeatures& host, CUstream stream) {
    // The count changes at once, although the records arrive only when the stream reaches the
    // copy. A host count of 5000 with a capacity of 4096 uploads 4096 records, and a negative
    // count becomes 0. The host records must stay unchanged until the copy has run.
    count = std::clamp(host.count, 0, capacity_);
    if (count > 0) cu().cuMemcpyHtoDAsync(data(), host.data(), MIRN_CAST(uint64_t, count) * kRecordBytes, stream);
}

int32_t SiftDeviceFeatures::download(SiftHostFeatures& host, CUstream stream) const {
    host.count = std::clamp(count, 0, host.capacity());
    if (host.count > 0) {
        cu().cuMemcpyDtoHAsync(host.data(), data(), MIRN_CAST(uint64_t, host.count) * kRecordBytes, stream);
    }
    return host.count;
}

CudaDeviceBuffer uploadDescriptorNormalizer(const DescriptorNormalizerData& normalizer) {
    const uint64_t steps = MIRN_CAST(uint64_t, normalizer.n_steps);
    const uint64_t data = MIRN_CAST(uint64_t, normalizer.n_data);
    CUdeviceptr pointer = 0;
    // The header, the steps and the data share one allocation, so a single buffer owns them all.
    // With 5 steps and 130 data values it takes 24 + 4 x 135 = 564 bytes, with the steps at offset
    // 24 and the data at offset 44.
    cu().cuMemAlloc(&pointer, 24 + 4 * (steps + data));
    struct Header {
        int32_t n_steps;
        int32_t n_data;
        uint64_t steps;
        uint64_t data;
    };
    static_assert(sizeof(Header) == 24);
    // The header stores absolute device addresses, so it can be built only after the allocation,
    // and the block cannot be copied elsewhere without rewriting them.
    const Header header{normalizer.n_steps, normalizer.n_data, pointer + 24, pointer + 24 + 4 * steps};
    cu().cuMemcpyHtoD(pointer, &header, sizeof(header));
    if (steps > 0) cu().cuMemcpyHtoD(header.steps, normalizer.steps, 4 * steps);
    if (data > 0) cu().cuMemcpyHtoD(header.data, normalizer.data, 4 * data);
    return CudaDeviceBuffer(pointer);
}

// ---- the instance ------------------------------------------------------------------------------

namespace {
// Allocates and fills one coefficient table; false (warned) on failure.
bool upload_table(CudaDeviceBuffer& out, const float* values, size_t count, const char* name) {
    CUdeviceptr pointer = 0;
    CUresult result = cu().cuMemAlloc(&pointer, count * sizeof(float));
    if (result != CUDA_SUCCESS) {
        MIRN_LOG_WARN("Failed to allocate %s (%s)", name, cuda_result_name(result));
        return false;
    }
    // Ownership passes to the buffer before the copy, so a failed copy still releases the memory
    // when the owner goes.
    out = CudaDeviceBuffer(pointer);
    result = cu().cuMemcpyHtoD(pointer, values, count * sizeof(float));
    if (result != CUDA_SUCCESS) {
        MIRN_LOG_WARN("Failed to memcpy %s (%s)", name, cuda_result_name(result));
        return false;
    }
    return true;
}
}  // namespace

std::unique_ptr<CudaSift> CudaSift::create(int32_t maxPoints, int32_t octaves, float initialBlur) {
    std::unique_ptr<CudaSift> sift(new CudaSift());
    sift->maxPoints_ = maxPoints;
    // Loaded in this order; each into its own slot.
    const std::array<std::pair<Kernel, const char*>, kKernelCount> order{{
        {kLowPass, "low_pass_block"},
        {kScaleDown, "scale_down"},
        {kLaplace, "laplace_multi_mem"},
        {kMatch, "find_max_corr"},
        {kFindPoints, "find_points_multi"},
        {kOrientations, "compute_orientations"},
        {kDescriptors, "extract_sift_descriptors"},
    }};
    // The slot is named beside each kernel because the enum's order differs from the loading
    // order. The first kernel that fails ends creation, and the unique_ptr releases what was
    // already loaded.
    for (const auto& [slot, name] : order) {
        if (!cu_load_kernel(cuda_kernel_image(name), sift->kernels_[slot], name)) return nullptr;
    }
    // This must come before the first upload_table, which calls cuMemAlloc and cuMemcpyHtoD
    // without testing them.
    if (!driver_complete()) {
        MIRN_LOG_WARN("Failed to create CUDA SIFT (%s)", cuda_result_name(CUDA_ERROR_UNKNOWN));
        return nullptr;
    }
    const std::array<float, 9> lowPass = Sift::low_pass_taps(initialBlur);
    if (!upload_table(sift->lowPassKernel_, lowPass.data(), lowPass.size(), "d_lowPassKernel")) return nullptr;
    const std::array<float, 5> scaleDown = Sift::scale_down_taps();
    if (!upload_table(sift->scaleDownKernel_, scaleDown.data(), scaleDown.size(), "d_scaleDownKernel")) return nullptr;
    // The whole table is zeroed and uploaded at its fixed size, so entries that the fill for this
    // octave count does not write are defined zeros on the device.
    std::vector<float> laplace(Sift::kLaplaceTableSize, 0.0f);
    Sift::fill_laplace_kernels(octaves, 0.0f, laplace.data());
    if (!upload_table(sift->laplaceKernel_, laplace.data(), laplace.size(), "d_laplaceKernel")) return nullptr;
    return sift;
}

CudaSift::~CudaSift() = default;

bool CudaSift::launch(Kernel kernel, uint32_t gridX, uint32_t gridY, uint32_t blockX, uint32_t blockY,
                      void** parameters, CUstream stream, const char* message) const {
    // Grid and block are two-dimensional, hence the depth of 1 in both, and no dynamic shared
    // memory is requested. The driver copies the argument values during this call, so the
    // parameter arrays and the locals they point to may go out of scope right after it.
    const CUresult result = cu().cuLaunchKernel(kernels_[kernel].function(), gridX, gridY, 1, blockX, blockY, 1, 0,
                                                stream, parameters, nullptr);
    if (result != CUDA_SUCCESS) {
        MIRN_LOG_ERROR("Failed to launch %s (%s)", message, cuda_result_name(result));
        return false;
    }
    return true;
}

void CudaSift::extract(SiftDeviceFeatures& features, CUdeviceptr normalizer, const SiftImageView& image,
                       int32_t octaves, float threshold, float lowestScale, SiftPyramid& pyramid, uint32_t* count,
                       CUstream stream) {
    // The extraction's steps as launches on the stream, in the order of Sift::run_extraction.
    struct Steps {
        CudaSift& self;
        SiftDeviceFeatures& features;
        CUdeviceptr normalizer;
        SiftImageView image;
        float threshold;
        float lowestScale;
        SiftPyramid& pyramid;
        uint32_t* count;
        CUstream stream;
        // This member and the two after it are left out of the initialiser list below and computed
        // from earlier members. They must stay declared after pyramid, features and self, since
        // members are initialised in declaration order.
        CUdeviceptr counters = pyramid.counters();
        CUdeviceptr points = features.data();
        int32_t maxPoints = self.maxPoints_;

        // The order of the parameters array must match the kernel's own signature, because the
        // driver sees only untyped pointers. The steps drop the result, so a failed launch shows
        // in the log alone.
        bool run(Kernel kernel, const Sift::Grid& grid, void** parameters, const char* message) {
            return self.launch(kernel, grid.gridX, grid.gridY, grid.blockX, grid.blockY, parameters, stream, message);
        }
        // The length is in 32-bit words, not bytes. Running on the stream puts the clearing ahead
        // of the kernels enqueued after it, which count from zero.
        void clearCounters() { cu().cuMemsetD32Async(counters, 0, Sift::kCounterCount, stream); }
        // Fills the level with the highest octave number, from which the scaling down starts. The
        // grid and size come from that level and the input image adds only its address and pitch,
        // so the image must have the pyramid's dimensions.
        void lowPass() {
            SiftImageView destination = pyramid.level(pyramid.octaves());
            CUdeviceptr taps = self.lowPassKernel_.get();
            void* parameters[] = {&taps, &image.data, &destination.data, &destination.width, &destination.pitch,
                                  &destination.height, &image.pitch};
            run(kLowPass, Sift::low_pass_grid(destination.width, destination.height), parameters, "lowPass");
        }
        void scaleDown(int32_t from, int32_t to) {
            SiftImageView source = pyramid.level(from);
            SiftImageView destination = pyramid.level(to);
            if (source.data == 0 || destination.data == 0) {
                MIRN_LOG_INFO("scaleDown: missing data");
                return;
            }
            CUdeviceptr taps = self.scaleDownKernel_.get();
            // The destination comes first here, unlike in lowPass, and the size passed is the
            // source's.
            void* parameters[] = {&taps, &destination.data, &source.data, &source.width, &source.pitch,
                                  &source.height, &destination.pitch};
            run(kScaleDown, Sift::scale_down_grid(source.width, source.height), parameters, "scaleDown");
        }
        void laplace(int32_t octave) {
            SiftImageView level = pyramid.level(octave);
            // Each octave gets the same base address for its result, so the points of one octave
            // must be searched before the next laplace launch overwrites it.
            CUdeviceptr dog = pyramid.dog();
            CUdeviceptr table = self.laplaceKernel_.get();
            void* parameters[] = {&level.data, &dog, &level.width, &level.pitch, &level.height, &octave, &table};
            run(kLaplace, Sift::laplace_grid(level.width, level.height), parameters, "laplaceMulti");
        }
        void findPoints(int32_t octave, float factor) {
            SiftImageView level = pyramid.level(octave);
            CUdeviceptr dog = pyramid.dog();
            if (dog == 0) {
                MIRN_LOG_INFO("findPointsMulti: missing data");
                return;
            }
            // The caller's limit is divided by the octave's factor, so a lowestScale of 2 with a
            // factor of 4 passes 0.5 to the kernel.
            float minScale = lowestScale / factor;
            // The shared constants are copied into locals because the parameters array needs
            // addresses of modifiable objects.
            float scaleStep = Sift::kScaleStep;
            float edgeLimit = Sift::kEdgeLimit;
            void* parameters[] = {&dog,     &points,    &counters,  &level.width, &level.pitch,
                                  &level.height, &factor, &minScale, &threshold, &scaleStep,
                                  &edgeLimit, &octave,  &maxPoints};
            run(kFindPoints, Sift::find_points_grid(level.width, level.height), parameters, "findPointsMulti");
        }
        void orientations(int32_t octave) {
            CUtexObject texture = pyramid.texture(octave);
            void* parameters[] = {&texture, &points, &counters, &octave, &maxPoints};
            // The number of points found is known only on the GPU at this time, so the grid covers
            // maxPoints and the kernel receives the counters to find the real range. The
            // descriptor step does the same.
            run(kOrientations, Sift::point_grid(maxPoints), parameters, "computeOrientation");
        }
        void descriptors(int32_t octave, float factor) {
            CUtexObject texture = pyramid.texture(octave);
            void* parameters[] = {&texture, &points, &normalizer, &counters, &factor, &octave, &maxPoints};
            run(kDescriptors, Sift::point_grid(maxPoints), parameters, "extractSiftDescriptors");
        }
        void copyCount(int32_t octaves) {
            // The counter index becomes a byte offset, so index 12 would read at byte 48. The word
            // at count must stay alive until the stream has passed this copy.
            const CUdeviceptr source = counters + MIRN_CAST(uint64_t, Sift::count_counter(octaves)) * 4;
            cu().cuMemcpyDtoHAsync(count, source, 4, stream);
        }
    } steps{*this, features, normalizer, image, threshold, lowestScale, pyramid, count, stream};
    MIRN_ASSERT(features.capacity() >= maxPoints_);  // the list must hold every stored point
    // Levels and textures are indexed from the pyramid's own octave count, so a different number
    // here would select the wrong images.
    MIRN_ASSERT(octaves == pyramid.octaves());
    Sift::run_extraction(steps, octaves);
}

void CudaSift::match(SiftDeviceFeatures& a, const SiftDeviceFeatures& b, CUstream stream) const {
    // These are the host-side counts that the owners set. Neither extract nor the kernels update
    // them, so a list fresh from extraction keeps its old count until the caller stores the new
    // one.
    if (a.count <= 0 || b.count <= 0) return;
    CUdeviceptr recordsA = a.data();
    CUdeviceptr recordsB = b.data();
    int32_t countA = a.count;
    int32_t countB = b.count;
    void* parameters[] = {&recordsA, &recordsB, &countA, &countB};
    // The grid depends on the first list alone, since the work is divided over its features; the
    // length of the second reaches the kernel as a parameter.
    const Sift::Grid grid = Sift::match_grid(countA);
    launch(kMatch, grid.gridX, grid.gridY, grid.blockX, grid.blockY, parameters, stream, "findMaxCorr");
}

void matchSiftData(const CudaSift& sift, SiftDeviceFeatures& a, const SiftDeviceFeatures& b, CUstream stream) {
    sift.match(a, b, stream);
}

}  // namespace Mirn
