#pragma once
// The tests' feature stage: OpenCV's SIFT on the CPU and a brute-force matcher, standing in for the
// GPU path the product uses. Like the product's detector it works on the picture at half
// resolution with its rows counted from the bottom, and keeps a camera's features until they are
// used up.
//
// Fed by the service: pictures the test registered (by texture) are detected once, and a camera
// that waits for features takes those of its current picture on the next update. Pair matches of
// two registered pictures are kept, so a test that shows the same views again stays fast.

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "processing/auto_calibration/feature_stage.h"

namespace Mirn::AutoCalibrationTest {

class CpuFeatureStage final : public FeatureStage {
public:
    // Detects in a grey full-resolution picture (rows top-down, `width` x `height`); the camera is
    // then ready with at most 1024 features.
    void detect(int32_t camera, const uint8_t* grey, int32_t width, int32_t height);
    // Detects in a grey picture, known from now on as `picture` (not 0).
    void addPicture(uint32_t picture, const uint8_t* grey, int32_t width, int32_t height);
    // The texture named `textureId` now shows that picture (a texture not named here shows the
    // picture numbered by its name).
    void show(uint32_t textureId, uint32_t picture) { shown_[textureId] = picture; }

    void update(int32_t camera, const Texture& picture, const Config::AutoCalibrationSettings& settings) override;

    bool ready(int32_t camera) const override;
    int32_t featureCount(int32_t camera) const override;
    void requestDetection(int32_t camera) override;
    bool matchKeyCamera(int32_t camera, const std::vector<SiftFeature>& keyframe,
                        std::vector<SiftFeature>& out) override;
    bool matchPair(int32_t cameraA, int32_t cameraB, std::vector<SiftFeature>& forward,
                   std::vector<SiftFeature>& backward) override;

    int32_t detections = 0;
    int32_t keyMatches = 0;
    int32_t pairMatches = 0;

private:
    struct Camera {
        std::vector<SiftFeature> features;
        bool ready = false;
        uint32_t picture = 0;  // the registered picture the features are of; 0 for none
    };
    std::map<int32_t, Camera> cameras_;
    std::map<uint32_t, std::vector<SiftFeature>> pictures_;
    std::map<uint32_t, uint32_t> shown_;
    std::map<std::pair<uint32_t, uint32_t>, std::vector<SiftFeature>> pairCache_;
};

// Fills the match fields of every feature of `a` from its best and second-best correlation over `b`.
void match_features(std::vector<SiftFeature>& a, const std::vector<SiftFeature>& b);

}  // namespace Mirn::AutoCalibrationTest
