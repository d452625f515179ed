#pragma once
// The state of one continuous calibration service (auto_calibration.h), shared by its per-frame
// step (auto_calibration.cpp), its panel (auto_calibration_gui.cpp) and its overlay
// (auto_calibration_overlay.cpp); tests read it. Render thread only, but the solver worker, which
// guards its own record.
//
// Frame states (all advanced in the per-frame step): idle; a key-camera match started
// (`matchPending`, finished the next frame); a keyframe needed (`newKeyframeNeeded`), stage 0
// matching camera pair `keyframePairIndex` per frame, stage 1 finishing it (observations, errors
// and the apply rule), then idle again.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "graphics/gl/ssbo.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader.h"
#include "processing/auto_calibration/auto_calibration.h"
#include "processing/auto_calibration/auto_calibration_solver.h"
#include "processing/auto_calibration/auto_solver_worker.h"
#include "processing/auto_calibration/feature_stage.h"
#include "processing/auto_calibration/keyframe.h"
#include "processing/auto_calibration/observation_ring.h"

namespace Mirn {

// Where a direction is drawn and compared when its distance is not known, in metres.
inline constexpr float kFallbackDistance = 3.5f;

// One instance of the hedgehog: the line model placed along a ray.
struct LineUniform {
    float mvp[16];
    float line_color[4];
};
static_assert(sizeof(LineUniform) == 80, "std430 element of the hedgehog's storage buffer");

// One instance of the dog bone: the segment between the closest points of a ray pair.
struct DogBoneUniform {
    float pos_a[4];
    float pos_b[4];
    float line_color[4];
};
static_assert(sizeof(DogBoneUniform) == 48, "std430 element of the dog bone's storage buffer");

struct AutoCalibration::Impl {
    Impl(Engine* engine, std::unique_ptr<FeatureStage> stage, SaveProject save, SolveFunction solve);
    ~Impl();

    void update(Config::PanoramaVideoSettings& settings, const std::vector<CameraPicture>& pictures);
    void drawGui(Config::PanoramaVideoSettings& settings);
    void drawInspect(Config::PanoramaVideoSettings& settings);
    void drawOverlay(const Config::PanoramaVideoSettings& settings, const Mat4& model, const Mat4& viewProjection);

    // Steps of the per-frame update.
    void rebuildDetectors(const Config::CameraRigSettings& rig);
    void finishKeyframe(Config::PanoramaVideoSettings& settings);
    void applyHypothesis(Config::PanoramaVideoSettings& settings);
    void requestDetectionEverywhere();
    // The hypothesis's trace step `traceStep` (clamped), null without a hypothesis or with a trace
    // of one entry or none.
    const AutoCalibrationSolver::TraceEntry* selectedStep();

    Engine* engine = nullptr;
    ErrorHistories currentErrors;
    ErrorHistories hypothesisErrors;
    std::unique_ptr<FeatureStage> stage;
    SaveProject save;

    ImageSizes imageSizes;
    std::vector<int32_t> detectors;  // cameras with a detector, in the rig's view order
    std::set<int32_t> detectorViews;   // the view numbers the detectors were made for
    std::set<int32_t> reportedWithoutCapture;
    std::vector<SiftFeature> keyframeFeatures;  // the key camera's features at the last keyframe
    ObservationRing observations;
    int32_t inspectCamera = 1;
    bool solveRequested = false;
    Option<AutoCalibrationSolver::Result> hypothesis;
    int32_t traceStep = 0;
    std::map<int32_t, Texture> keyframeTextures;
    bool showHedgehog = false;
    bool showDogBone = false;
    bool inspectOpen = false;

    // Drawing resources: only with an engine that has the mesh and shader factories.
    Mesh line;
    std::unique_ptr<Ssbo> hedgehogBuffer;
    Shader hedgehogShader;
    std::unique_ptr<Ssbo> dogBoneBuffer;
    Shader dogBoneShader;

    KeyframeSet keyframe;
    std::vector<int32_t> keyframeCameras;  // the cameras of the keyframe being taken
    std::vector<SiftFeature> keyFeaturesHost;
    bool matchPending = false;
    bool newKeyframeNeeded = false;
    int32_t keyframeStage = 0;
    int32_t keyframePairIndex = 0;
    int32_t keyframesTaken = 0;  // finished keyframes, for the record

    std::unique_ptr<AutoSolverWorker> worker;  // last: its thread stops first
};

}  // namespace Mirn
