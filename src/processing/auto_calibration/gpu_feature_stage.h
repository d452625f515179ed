#pragma once
// The product's feature stage: GPU SIFT (common/cuda/cudasift.h) with one FeatureDetector per rig
// camera. The continuous calibration's per-frame logic sees it only through FeatureStage; the
// owner also calls update once per frame so that the detectors follow the rig and the captures.
//
// Matching runs on the stage's own lowest-priority stream; because FeatureStage hands results
// back on the host at once, each match call waits for its stream (the match of at most 1024 x
// 1024 features and two 576 KB copies). Detection itself never waits.
//
// Threads: render thread only. Created only where the engine has a usable CUDA device.

#include <cstdint>
#include <memory>
#include <vector>

#include "generated_settings/panorama_video_settings.h"
#include "processing/auto_calibration/feature_stage.h"

namespace Mirn {

class Engine;
class Texture;
class VideoCaptureBase;

class GpuFeatureStage final : public FeatureStage {
public:
    // Null without a usable CUDA device (logged at debug level) or when the SIFT kernels or the
    // grey conversion cannot be loaded (logged by the loaders).
    static std::unique_ptr<GpuFeatureStage> create(Engine& engine);
    ~GpuFeatureStage() override;

    // A new detector for the camera, replacing any it had; false (camera left out) when none can
    // be made.
    bool createDetector(int32_t camera) override;
    // Once per frame per rig camera with a capture: starts or finishes the camera's detection on
    // `picture`, its newest image. Frames are told apart by the frame time of the capture of that
    // camera number whose picture this is; a picture of no known capture counts as new each call.
    void update(int32_t camera, const Texture& picture, const Config::AutoCalibrationSettings& settings) override;

    bool ready(int32_t camera) const override;
    int32_t featureCount(int32_t camera) const override;
    void requestDetection(int32_t camera) override;
    bool matchKeyCamera(int32_t camera, const std::vector<SiftFeature>& keyframe, std::vector<SiftFeature>& out) override;
    bool matchPair(int32_t cameraA, int32_t cameraB, std::vector<SiftFeature>& forward,
                   std::vector<SiftFeature>& backward) override;

private:
    struct Impl;
    explicit GpuFeatureStage(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
