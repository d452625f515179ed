#pragma once
// The tests' feature stage: OpenCV's SIFT on the CPU and a brute-force matcher, standing in for the
// GPU path the product uses. Like the product's detector it works on the picture at half
// resolution with its rows counted from the bottom, and keeps a camera's features until they are
// used up.

#include <cstdint>
#include <map>
#include <vector>

#include "processing/auto_calibration/feature_stage.h"

namespace Mirn::AutoCalibrationTest {

class CpuFeatureStage final : public FeatureStage {
public:
    // Detects in a grey full-resolution picture (rows top-down, `width` x `height`); the camera is
    // then ready with at most 1024 features.
    void detect(int32_t camera, const uint8_t* grey, int32_t width, int32_t height);

    bool ready(int32_t camera) const override;
    int32_t featureCount(int32_t camera) const override;
    void requestDetection(int32_t camera) override;
    bool matchKeyCamera(int32_t camera, const std::vector<SiftFeature>& keyframe,
                        std::vector<SiftFeature>& out) override;
    bool matchPair(int32_t cameraA, int32_t cameraB, std::vector<SiftFeature>& forward,
                   std::vector<SiftFeature>& backward) override;

    int32_t detections = 0;

private:
    struct Camera {
        std::vector<SiftFeature> features;
        bool ready = false;
    };
    std::map<int32_t, Camera> cameras_;
};

// Fills the match fields of every feature of `a` from its best and second-best correlation over `b`.
void match_features(std::vector<SiftFeature>& a, const std::vector<SiftFeature>& b);

}  // namespace Mirn::AutoCalibrationTest
