#pragma once
// The seam between the continuous calibration's per-frame logic and whatever finds and matches
// image features: in the product the GPU SIFT of the CUDA path; in tests a CPU double. The logic
// above it only asks whether a camera's features are ready and for matches; it never sees the
// device memory or the streams behind them.
//
// Match results: for each feature of the first list, the best and second-best correlation (dot
// product of unit descriptors) over the other list: `matchScore` the best, `matchIndex` its index,
// `matchX`/`matchY` its position, `matchAmbiguity` second / (best + 1e-6). Feature positions are
// in the half-resolution picture with rows counted from the bottom (see keyframe.h).
//
// Threads: render thread only, like the service that drives it.

#include <cstdint>
#include <vector>

#include "common/cuda/sift_feature.h"

namespace Mirn {

class Texture;
namespace Config {
struct AutoCalibrationSettings;
}

class FeatureStage {
public:
    virtual ~FeatureStage() = default;

    // A new detector for the camera, replacing any it had: no features until it has detected.
    // False when none can be made; the camera is then left out of detection and keyframes.
    virtual bool createDetector(int32_t camera) {
        requestDetection(camera);
        return true;
    }
    // Once per frame for every camera of the rig that has a capture: starts or finishes a
    // detection on `picture`, the camera's newest image. A stage fed otherwise ignores it.
    virtual void update(int32_t /*camera*/, const Texture& /*picture*/,
                        const Config::AutoCalibrationSettings& /*settings*/) {}

    // Detector ready: camera's detection has finished and its features wait to be used.
    virtual bool ready(int32_t camera) const = 0;
    // Number of features of the camera's finished detection (0 when not ready).
    virtual int32_t featureCount(int32_t camera) const = 0;
    // The camera's features are used up: detect again on a later image.
    virtual void requestDetection(int32_t camera) = 0;

    // Key-camera match: the camera's current features matched against `keyframe` (the key camera's
    // features when the last keyframe was taken), handed back with their match results in `out`;
    // with an empty `keyframe` they come back unmatched (index -1, score 0). False, `out` untouched,
    // when the camera has no features.
    virtual bool matchKeyCamera(int32_t camera, const std::vector<SiftFeature>& keyframe,
                                std::vector<SiftFeature>& out) = 0;

    // Matches the current features of camera a against those of b and b's against a's, and hands
    // both lists back on the host: a's features with their best match in b (score, ambiguity,
    // index) into `forward`, b's against a's into `backward`. False, lists untouched, when either
    // camera has no features.
    virtual bool matchPair(int32_t cameraA, int32_t cameraB, std::vector<SiftFeature>& forward,
                           std::vector<SiftFeature>& backward) = 0;
};

}  // namespace Mirn
