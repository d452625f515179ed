#pragma once
// Mirn::AutoCalibration: the continuous calibration of one stitched video. While the video runs,
// features are found in every camera's picture, the key camera is watched for a changed view, a
// keyframe (feature matches between every camera pair, one pair per frame) is taken when it has
// changed enough, and the matches become observations in a ring of `observation_batch_size`. A
// full ring is solved on the solver thread into a hypothesis rig (new camera rotations); the
// current calibration and the hypothesis are both rated on the errors of later keyframes, and a
// hypothesis that is clearly better is applied to the settings (and the project saved).
//
// The per-frame logic talks to the features only through a FeatureStage (feature_stage.h): the
// product's stage is the GPU SIFT, which needs CUDA; without a usable CUDA device, or without a
// GPU stage in the build, New::create gives an empty handle and no continuous calibration runs.
// Tests and tools give their own stage to New::createWith.
//
// Each rig calibration object (Mirn::Calibration) owns one and calls update once per frame,
// drawOverlay from its overlay and drawGui from its panel. Nothing happens while the settings'
// `auto_calibration.active` is off.
//
// Threads: everything on the render thread, but the solve, which runs on the "Auto Calibration
// Solver" thread (auto_solver_worker.h). Destruction waits for a running solve to finish.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/option.h"
#include "graphics/texture/texture.h"
#include "math/vec.h"
#include "processing/auto_calibration/hypothesis_rule.h"

struct ImDrawList;

namespace Mirn {

class Engine;
class FeatureStage;
class VideoCaptureBase;
namespace AutoCalibrationSolver {
struct Observation;
struct Result;
}  // namespace AutoCalibrationSolver

// One camera's picture of this frame: its stream id, its current image (may be empty) and that
// image's size ((1, 1) when there is no image).
struct CameraPicture {
    int32_t camera = 0;
    Texture texture;
    Vec2i size{1, 1};
};

class AutoCalibration {
public:
    using SaveProject = std::function<void()>;
    using SolveFunction = std::function<Option<AutoCalibrationSolver::Result>(
        const Config::PanoramaVideoSettings&, const std::vector<AutoCalibrationSolver::Observation>&)>;

    struct New {
        // The product's service: empty when the engine's CUDA device is not usable or the build
        // has no GPU feature stage (said in a debug line).
        static AutoCalibration create(Engine& engine);
        // A service on the given feature stage. `engine` may be null (no drawing resources, no
        // keyframe images); `save` is what saving the project means (empty: the engine's project
        // save through the plug-in host, when there is one); `solve` replaces the solver.
        static AutoCalibration createWith(Engine* engine, std::unique_ptr<FeatureStage> stage, SaveProject save = {},
                                          SolveFunction solve = {});
    };

    AutoCalibration();
    ~AutoCalibration();
    AutoCalibration(AutoCalibration&& other) noexcept;
    AutoCalibration& operator=(AutoCalibration&& other) noexcept;
    AutoCalibration(const AutoCalibration&) = delete;
    AutoCalibration& operator=(const AutoCalibration&) = delete;

    bool valid() const { return impl_ != nullptr; }
    explicit operator bool() const { return valid(); }

    // The per-frame step with the video's captures (their pictures are looked up through the
    // streams of `settings`). May change the rig and `key_camera_number`.
    void update(Config::PanoramaVideoSettings& settings, const std::vector<VideoCaptureBase*>& captures);
    // The same with the pictures already looked up.
    void updatePictures(Config::PanoramaVideoSettings& settings, const std::vector<CameraPicture>& pictures);

    // The section of the calibration panel (inside an ImGui window); applies what the user changes.
    void drawGui(Config::PanoramaVideoSettings& settings);
    // The rays ("Hedgehog") and closest points ("Dog Bone") of the selected solver step, drawn with
    // OpenGL into the current target.
    void drawOverlay(Config::PanoramaVideoSettings& settings, const Mat4& model, const Mat4& viewProjection);

    // Quality of the current calibration (0 .. 1); `progress` (when given) receives how far its
    // error histories are towards a judgement: 0 without any, 1 when all are full.
    float currentQuality(float* progress = nullptr) const;

    // "Quality: 41.0%" once every history is full, else "Quality: calculating (n/m, q%)".
    static std::string qualityLabel(const char* caption, const ErrorHistories& errors);
    // Two diagonal lines of thickness 1 through `centre`, `halfSize` from it.
    static void drawCross(ImDrawList* list, Vec2 centre, float halfSize, Vec4 colour);

    struct Impl;
    // The service's state (tests and the panel's own code).
    Impl& impl() { return *impl_; }
    const Impl& impl() const { return *impl_; }

private:
    explicit AutoCalibration(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
