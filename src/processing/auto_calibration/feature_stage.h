#pragma once
// The seam between the continuous calibration's per-frame logic and whatever finds and matches
// image features: in the product the GPU SIFT of the CUDA path; in tests a CPU double. The logic
// above it only asks whether a camera's features are ready and for matches; it never sees the
// device memory or the streams behind them.
//
// Threads: render thread only, like the service that drives it.

#include <cstdint>
#include <vector>

#include "common/cuda/sift_feature.h"

namespace Mirn {

class FeatureStage {
public:
    virtual ~FeatureStage() = default;

    // Matches the current features of camera a against those of b and b's against a's, and hands
    // both lists back on the host: a's features with their best match in b (score, ambiguity,
    // index) into `forward`, b's against a's into `backward`. False, lists untouched, when either
    // camera has no features.
    virtual bool matchPair(int32_t cameraA, int32_t cameraB, std::vector<SiftFeature>& forward,
                           std::vector<SiftFeature>& backward) = 0;
};

}  // namespace Mirn
