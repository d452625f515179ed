/*
 * Steps one SIFT detection at a time through idle, running and ready, with a single transition at
 * most per update call. Starting queues the grey conversion, the extraction and an event on one
 * CUDA stream, then returns; later calls poll the event. Once it has completed, the point count in
 * page-locked memory goes through the threshold controller and becomes the feature count. Ready
 * features stay in place until requestDetection returns the state to idle.
 */
#include "processing/auto_calibration/feature_detector.h"

#include <algorithm>
#include <cstring>

#include "common/cuda/cuda_common.h"
#include "common/cuda/cudasift.h"
#include "common/cuda/gl_to_cuda.h"
#include "engine/engine.h"
#include "modules/video_capture/video_capture.h"
#include "processing/auto_calibration/sift_threshold.h"
#include "scene/entity_register.h"
#include "sync/image_transfer_api.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"

namespace Mirn {

using namespace cuda;

namespace {
const char* result_name(CUresult result) { return cuda_result_desc(result).name; }

// Rounds up to a multiple of 128 and leaves exact multiples alone: 960 gives 1087 / 128 = 8, so
// 1024, and 1024 stays 1024.
int32_t round_up_128(int32_t v) { return (v + 127) / 128 * 128; }

// Clip every value at 0.2 of the descriptor's length, then unit length.
constexpr int32_t kNormalizerSteps[] = {1, 4, 1, 3, 0};
constexpr float kNormalizerData[] = {0.2f};

enum State : int32_t { kIdle = 0, kRunning = 1, kReady = 2 };
}  // namespace

struct FeatureDetector::Impl {
    Engine* engine = nullptr;
    CUstream stream = nullptr;
    // Starts at 0, the key frame_key gives without a transfer, so a new detector stays idle until
    // a real frame time arrives.
    uint64_t lastFrameKey = 0;
    GlToCuda glToCuda;
    std::unique_ptr<SiftImage> grayImage;
    CudaKernel rgbToGrayKernel;
    SiftDeviceFeatures features{kCapacity};
    std::unique_ptr<SiftPyramid> pyramid;
    CudaDeviceBuffer normalizer;
    int32_t state = kIdle;
    CUevent doneEvent = nullptr;
    uint32_t* pinnedCount = nullptr;
    SiftThreshold threshold;

    Impl(Engine& owner, CudaKernel kernel) : engine(&owner), rgbToGrayKernel(std::move(kernel)) {
        // 5 and 1 are the lengths of the two arrays and must change with them.
        const DescriptorNormalizerData program{5, 1, kNormalizerSteps, kNormalizerData};
        normalizer = uploadDescriptorNormalizer(program);
        stream = cuda_create_lowest_priority_stream();
        CUresult result = cu().cuEventCreate(&doneEvent, CU_EVENT_DISABLE_TIMING);
        if (result != CUDA_SUCCESS) MIRN_LOG_ERROR("Failed to cuEventCreate (%s)", result_name(result));
        void* pinned = nullptr;
        result = cu().cuMemHostAlloc(&pinned, sizeof(uint32_t), 0);
        if (result != CUDA_SUCCESS) MIRN_LOG_ERROR("Failed to cuMemAllocHost (%s)", result_name(result));
        pinnedCount = static_cast<uint32_t*>(pinned);
    }

    ~Impl() {
        // Failed creations are only logged in the constructor, so a handle may still be null here.
        if (doneEvent != nullptr) cu().cuEventDestroy(doneEvent);
        if (pinnedCount != nullptr) cu().cuMemFreeHost(pinnedCount);
        if (stream != nullptr) cuda_abort_on_error(cu().cuStreamDestroy(stream), "Failed to destroy CUDA stream");
    }

    void finish(const Config::AutoCalibrationSettings& settings) {
        if (cu().cuEventQuery(doneEvent) != CUDA_SUCCESS) return;  // not done yet, or failed: poll again
        cu().cuStreamSynchronize(stream);
        // Read only after the event has completed, because the GPU work writes this word. A report
        // of 1500 becomes 1024, the slots that features has.
        const uint32_t reported = pinnedCount != nullptr ? std::min<uint32_t>(*pinnedCount, kCapacity) : 0;
        features.count = threshold.finish(static_cast<int32_t>(reported), settings);
        state = kReady;
    }

    void start(CudaSift& sift, const Config::AutoCalibrationSettings& settings, const Texture& texture,
               uint64_t key) {
        if (key == lastFrameKey) return;
        lastFrameKey = key;
        if (!texture.valid()) return;

        const int32_t width = texture.width() / 2;
        const int32_t height = texture.height() / 2;
        // The size is compared as well as the texture id. A change in either rebuilds
        // registration, grey image and pyramid together, so their sizes keep matching; a 1920 x
        // 1080 texture gives 960 x 540.
        const bool current = glToCuda && glToCuda.texture().id() == texture.id() && grayImage &&
                             grayImage->view().width == width && grayImage->view().height == height;
        if (!current && width >= 1 && height >= 1) {
            glToCuda = GlToCuda::create(texture);
            grayImage = std::make_unique<SiftImage>(width, height, round_up_128(width));
            pyramid = std::make_unique<SiftPyramid>(width, height, kOctaves);
        }
        if (!glToCuda || !grayImage || !pyramid) return;

        const SiftImageView gray = grayImage->view();
        // Work on one stream runs in the order it was queued: the extraction sees the finished
        // grey image, and the event fires after both.
        GlToCuda::rgb_to_gray(rgbToGrayKernel, glToCuda, CudaGrayImage{gray.width, gray.height, gray.pitch, gray.data},
                              stream);
        sift.extract(features, normalizer.get(), gray, kOctaves, threshold.next(settings), 0.0f, *pyramid,
                     pinnedCount, stream);
        MIRN_ASSERT(cu().cuEventRecord(doneEvent, stream) == CUDA_SUCCESS);
        state = kRunning;
    }
};

FeatureDetector FeatureDetector::create(Engine& engine) {
    FeatureDetector detector;
    CudaKernel kernel = GlToCuda::loadRgbToGrayKernel();
    if (!kernel.valid()) {
        MIRN_LOG_WARN("Failed to init rgb to gray cuda kernel");
        return detector;
    }
    detector.impl_ = std::make_unique<Impl>(engine, std::move(kernel));
    return detector;
}

// Defaulted here, where Impl is a complete type, as unique_ptr needs that to delete it.
FeatureDetector::FeatureDetector() = default;
FeatureDetector::~FeatureDetector() = default;
FeatureDetector::FeatureDetector(FeatureDetector&&) noexcept = default;
FeatureDetector& FeatureDetector::operator=(FeatureDetector&&) noexcept = default;

uint64_t FeatureDetector::frame_key(Engine& engine, const VideoCaptureBase& capture) {
    ImageTransferApi* transfer = engine.entityRegister().findCaptureAndStream(capture.captureId());
    if (transfer == nullptr) return 0;
    const double frameTime = transfer->lastFrameTime();
    uint64_t key = 0;
    // Copies the bits instead of converting: a cast would turn 12.25 and 12.75 both into 12 and
    // hide a new frame. Keys are fit for equality tests, not for ordering.
    std::memcpy(&key, &frameTime, sizeof(key));
    return key;
}

void FeatureDetector::update(CudaSift& sift, const Config::AutoCalibrationSettings& settings, const Texture& picture,
                             uint64_t frameKey) {
    if (!impl_) return;
    if (impl_->state == kRunning) {
        impl_->finish(settings);
    } else if (impl_->state == kIdle) {
        impl_->start(sift, settings, picture, frameKey);
    }
}

bool FeatureDetector::hasFeatures() const { return impl_ && impl_->state == kReady; }

// lastFrameKey is kept, so the frame just used does not start a second detection.
void FeatureDetector::requestDetection() {
    if (impl_) impl_->state = kIdle;
}

// The reference points into Impl, so it survives a move of the handle but not its destruction.
SiftDeviceFeatures& FeatureDetector::features() {
    MIRN_ASSERT(impl_ != nullptr);
    return impl_->features;
}

}  // namespace Mirn
