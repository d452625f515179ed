/*
 * Finds image features per camera on the GPU and matches them between cameras or against a stored
 * keyframe. A map holds one detector per camera number; createDetector fills it, update advances
 * it with new pictures, and the match calls read whatever detection has finished. Each match call
 * queues its work on one stream, waits for it once and then copies the results into the caller's
 * lists. The keyframe buffer and both host buffers are shared by all cameras, so their contents
 * last only until the next match call.
 */
#include "processing/auto_calibration/gpu_feature_stage.h"

#include <algorithm>
#include <map>

#include "common/cuda/cuda_common.h"
#include "common/cuda/cudasift.h"
#include "engine/engine.h"
#include "graphics/texture/texture.h"
#include "modules/video_capture/video_capture.h"
#include "processing/auto_calibration/feature_detector.h"
#include "scene/entity_register.h"
#include "utils/log.h"

namespace Mirn {

using namespace cuda;

namespace {
constexpr int32_t kCapacity = FeatureDetector::kCapacity;
}  // namespace

struct GpuFeatureStage::Impl {
    Engine* engine = nullptr;
    std::unique_ptr<CudaSift> sift;
    CUstream stream = nullptr;
    std::map<int32_t, FeatureDetector> detectors;  // by camera number; empty detectors are left out
    SiftDeviceFeatures keyframe{kCapacity};
    SiftHostFeatures hostA{kCapacity};
    SiftHostFeatures hostB{kCapacity};
    uint64_t unknownFrames = 0;  // frame keys of pictures of no known capture (each one new)

    ~Impl() {
        // Null when the stage was given up before its stream was made.
        if (stream != nullptr) cuda_abort_on_error(cu().cuStreamDestroy(stream), "Failed to destroy CUDA stream");
    }

    // Gives null both for a camera without a detector and for one whose detection has no features
    // yet, so callers need a single test.
    FeatureDetector* readyDetector(int32_t camera) {
        const auto found = detectors.find(camera);
        return found != detectors.end() && found->second.hasFeatures() ? &found->second : nullptr;
    }

    // The host buffers may be read only after this returns, since downloads are queued on the
    // stream.
    void synchronize() { cuda_abort_on_error(cu().cuStreamSynchronize(stream), "Failed to synchronize CUDA stream"); }

    static void copy_out(const SiftHostFeatures& host, std::vector<SiftFeature>& out) {
        out.assign(host.data(), host.data() + host.count);
    }
};

GpuFeatureStage::GpuFeatureStage(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GpuFeatureStage::~GpuFeatureStage() = default;

std::unique_ptr<GpuFeatureStage> GpuFeatureStage::create(Engine& engine) {
    if (!engine.hasCudaDevice()) {
        MIRN_LOG_DEBUG("No CUDA device: no GPU features for continuous calibration");
        return nullptr;
    }
    // Made before the Impl, so a failure here returns without a stream to clean up.
    std::unique_ptr<CudaSift> sift = CudaSift::create(kCapacity, FeatureDetector::kOctaves, 1.0f);
    if (!sift) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->engine = &engine;
    impl->sift = std::move(sift);
    impl->stream = cuda_create_lowest_priority_stream();
    // The constructor is private, so make_unique cannot reach it.
    return std::unique_ptr<GpuFeatureStage>(new GpuFeatureStage(std::move(impl)));
}

bool GpuFeatureStage::createDetector(int32_t camera) {
    Impl& s = *impl_;
    // The old detector goes first: if no new one can be made, the camera has no entry, and update,
    // ready and requestDetection pass over it.
    s.detectors.erase(camera);
    FeatureDetector detector = FeatureDetector::create(*s.engine);
    if (!detector) return false;
    s.detectors.insert_or_assign(camera, std::move(detector));
    return true;
}

void GpuFeatureStage::update(int32_t camera, const Texture& picture, const Config::AutoCalibrationSettings& settings) {
    Impl& s = *impl_;
    const auto found = s.detectors.find(camera);
    if (found == s.detectors.end()) return;
    EntityRegister& entities = s.engine->entityRegister();
    uint64_t key = 0;
    for (VideoCaptureBase* capture : entities.getVideoCaptures()) {
        if (capture == nullptr || capture->streamId() != camera || !picture.valid()) continue;
        // The camera number alone is not enough: the capture's shared texture must be this very
        // picture, or its frame time would describe another image.
        if (entities.getVideoCaptureShared(capture->captureId()).id() != picture.id()) continue;
        key = FeatureDetector::frame_key(*s.engine, *capture);
        break;
    }
    // Key 0 means no capture was found. The counter is raised before use and so gives 1, 2, 3 and
    // so on, never 0.
    if (key == 0) key = ++s.unknownFrames;
    found->second.update(*s.sift, settings, picture, key);
}

bool GpuFeatureStage::ready(int32_t camera) const { return impl_->readyDetector(camera) != nullptr; }

int32_t GpuFeatureStage::featureCount(int32_t camera) const {
    FeatureDetector* detector = impl_->readyDetector(camera);
    return detector != nullptr ? detector->features().count : 0;
}

void GpuFeatureStage::requestDetection(int32_t camera) {
    const auto found = impl_->detectors.find(camera);
    if (found != impl_->detectors.end()) found->second.requestDetection();
}

bool GpuFeatureStage::matchKeyCamera(int32_t camera, const std::vector<SiftFeature>& keyframe,
                                     std::vector<SiftFeature>& out) {
    Impl& s = *impl_;
    FeatureDetector* detector = s.readyDetector(camera);
    if (detector == nullptr) return false;
    SiftDeviceFeatures& features = detector->features();
    if (!keyframe.empty()) {
        // The host buffer has room for kCapacity features, so the tail of a longer keyframe is
        // dropped. Match indices still fit the caller's list, because the kept part is its
        // beginning.
        s.hostB.count = static_cast<int32_t>(std::min<size_t>(keyframe.size(), size_t(kCapacity)));
        std::copy_n(keyframe.begin(), s.hostB.count, s.hostB.data());
        s.keyframe.upload(s.hostB, s.stream);
        // Results are written into the first list, here the camera's own features on the device,
        // which is why those are downloaded afterwards.
        matchSiftData(*s.sift, features, s.keyframe, s.stream);
    }
    features.download(s.hostA, s.stream);
    s.synchronize();
    Impl::copy_out(s.hostA, out);
    // Nothing was matched in this call, but the device features can still carry results of an
    // earlier match, such as one from matchPair, so they are cleared here.
    if (keyframe.empty()) {
        for (SiftFeature& f : out) {
            f.matchIndex = -1;
            f.matchScore = 0.0f;
            f.matchAmbiguity = 0.0f;
        }
    }
    return true;
}

bool GpuFeatureStage::matchPair(int32_t cameraA, int32_t cameraB, std::vector<SiftFeature>& forward,
                                std::vector<SiftFeature>& backward) {
    Impl& s = *impl_;
    FeatureDetector* a = s.readyDetector(cameraA);
    FeatureDetector* b = s.readyDetector(cameraB);
    // Leaves before anything is queued, so the caller's lists stay as they were.
    if (a == nullptr || b == nullptr || a->features().count == 0 || b->features().count == 0) return false;
    matchSiftData(*s.sift, a->features(), b->features(), s.stream);
    a->features().download(s.hostA, s.stream);
    // Writes only into b's features, so a's results stand. Each direction has its own host buffer,
    // which lets one wait cover both downloads.
    matchSiftData(*s.sift, b->features(), a->features(), s.stream);
    b->features().download(s.hostB, s.stream);
    s.synchronize();
    Impl::copy_out(s.hostA, forward);
    Impl::copy_out(s.hostB, backward);
    return true;
}

}  // namespace Mirn
