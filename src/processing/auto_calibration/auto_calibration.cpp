// The continuous calibration service: creation, the per-frame step and the quality answer (see
// auto_calibration.h). The panel and the overlay are in auto_calibration_gui.cpp and
// auto_calibration_overlay.cpp.

#include "processing/auto_calibration/auto_calibration.h"

#include <algorithm>
#include <utility>

#include "config/panorama_video_settings_helpers.h"
#include "engine/engine.h"
#include "generated_settings/panorama_video_settings.h"
#include "graphics/shader/shader_factory.h"
#include "modules/video_capture/stream_transfer_settings.h"
#include "modules/video_capture/video_capture.h"
#include "processing/auto_calibration/auto_calibration_common.h"
#include "processing/auto_calibration/auto_calibration_impl.h"
#include "processing/auto_calibration/gpu_feature_stage.h"
#include "services/plugin_manager/plugin_manager.h"
#include "services/undo_history.h"
#include "sync/image_transfer_api.h"
#include "utils/checked_cast.h"
#include "utils/log.h"

namespace Mirn {

namespace {

// A key camera with this many features or fewer cannot tell a changed view; detect again.
constexpr int32_t kMinKeyFeatures = 10;

// The engine's own project save, reached through the plug-in host's hooks (the engine's
// assembly sits above this service).
AutoCalibration::SaveProject engine_save(Engine* engine) {
    if (engine == nullptr) return {};
    return [engine] {
        const PluginHostHooks* hooks = engine->pluginManager() ? &engine->pluginManager().hostHooks() : nullptr;
        if (hooks == nullptr || !hooks->saveProject) {
            MIRN_LOG_ERROR("Continuous calibration: the project cannot be saved here");
            return;
        }
        hooks->saveProject(*engine, "");
    };
}

// The picture of every capture, the first capture of a stream id winning.
std::vector<CameraPicture> pictures_of(Config::PanoramaVideoSettings& settings,
                                       const std::vector<VideoCaptureBase*>& captures) {
    std::vector<CameraPicture> pictures;
    for (VideoCaptureBase* capture : captures) {
        if (capture == nullptr) continue;
        const int32_t id = capture->streamId();
        if (std::any_of(pictures.begin(), pictures.end(), [&](const CameraPicture& p) { return p.camera == id; })) {
            continue;
        }
        CameraPicture picture;
        picture.camera = id;
        if (Config::PanoramaVideoStream* stream =
                find_stream(Slice<Config::PanoramaVideoStream>(settings.streams), id)) {
            if (ImageTransferApi* transfer = capture->imageTransfer(*stream)) {
                picture.texture = transfer->texture(stream_transfer_settings(*stream), 0);
            }
        }
        if (picture.texture.valid() && picture.texture.width() > 0 && picture.texture.height() > 0) {
            picture.size = picture.texture.size();
        }
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

const CameraPicture* picture_of(const std::vector<CameraPicture>& pictures, int32_t camera) {
    for (const CameraPicture& p : pictures) {
        if (p.camera == camera) return &p;
    }
    return nullptr;
}

}  // namespace

// ---- Creation ----------------------------------------------------------------------------------

AutoCalibration AutoCalibration::New::create(Engine& engine) {
    if (!engine.hasCudaDevice()) {
        MIRN_LOG_DEBUG("Continuous calibration needs a usable CUDA device; none here, so it is not created");
        return AutoCalibration();
    }
    std::unique_ptr<GpuFeatureStage> stage = GpuFeatureStage::create(engine);
    if (!stage) {
        MIRN_LOG_DEBUG("Continuous calibration: the GPU feature stage could not be made; it is not created");
        return AutoCalibration();
    }
    return createWith(&engine, std::move(stage));
}

AutoCalibration AutoCalibration::New::createWith(Engine* engine, std::unique_ptr<FeatureStage> stage, SaveProject save,
                                                 SolveFunction solve) {
    if (!stage) return AutoCalibration();
    if (!save) save = engine_save(engine);
    return AutoCalibration(std::make_unique<Impl>(engine, std::move(stage), std::move(save), std::move(solve)));
}

AutoCalibration::AutoCalibration() = default;
AutoCalibration::AutoCalibration(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AutoCalibration::~AutoCalibration() = default;
AutoCalibration::AutoCalibration(AutoCalibration&& other) noexcept = default;
AutoCalibration& AutoCalibration::operator=(AutoCalibration&& other) noexcept = default;

AutoCalibration::Impl::Impl(Engine* engine_, std::unique_ptr<FeatureStage> stage_, SaveProject save_,
                            SolveFunction solve)
    : engine(engine_), stage(std::move(stage_)), save(std::move(save_)) {
    if (engine != nullptr && engine->meshFactory().valid() && engine->shaderFactory().valid()) {
        line = engine->meshFactory().instanceLines("line");
        hedgehogBuffer = std::make_unique<Ssbo>();
        hedgehogShader = engine->shaderFactory().instanceVertFrag("lines_instanced");
        dogBoneBuffer = std::make_unique<Ssbo>();
        dogBoneShader = engine->shaderFactory().instanceVertFrag("dog_bone");
    }
    if (solve) {
        worker = std::make_unique<AutoSolverWorker>(std::move(solve));
    } else {
        worker = std::make_unique<AutoSolverWorker>();
    }
}

AutoCalibration::Impl::~Impl() {
    // The solver finishes a solve in progress before its thread ends.
    worker.reset();
}

// ---- Per frame ---------------------------------------------------------------------------------

void AutoCalibration::update(Config::PanoramaVideoSettings& settings, const std::vector<VideoCaptureBase*>& captures) {
    if (!impl_ || !settings.auto_calibration.active) return;
    impl_->update(settings, pictures_of(settings, captures));
}

void AutoCalibration::updatePictures(Config::PanoramaVideoSettings& settings,
                                     const std::vector<CameraPicture>& pictures) {
    if (impl_) impl_->update(settings, pictures);
}

void AutoCalibration::Impl::requestDetectionEverywhere() {
    for (int32_t camera : detectors) stage->requestDetection(camera);
}

void AutoCalibration::Impl::rebuildDetectors(const Config::CameraRigSettings& rig) {
    detectors.clear();
    detectorViews.clear();
    for (const Config::CameraRigSettingsView& view : rig.views) {
        if (!detectorViews.insert(view.no).second) continue;  // one detector per camera number
        if (stage->createDetector(view.no)) {
            detectors.push_back(view.no);
        } else {
            MIRN_LOG_ERROR("Continuous calibration: no feature detector for camera %d; it is left out", view.no);
        }
    }
}

void AutoCalibration::Impl::update(Config::PanoramaVideoSettings& settings,
                                   const std::vector<CameraPicture>& pictures) {
    Config::AutoCalibrationSettings& options = settings.auto_calibration;
    if (!options.active) return;
    const Config::CameraRigSettings& rig = settings.typeData.panorama_video_config.camera_rig;

    // 1. Detectors: a camera number without one rebuilds them all.
    const bool newCamera = std::any_of(rig.views.begin(), rig.views.end(), [&](const Config::CameraRigSettingsView& v) {
        return detectorViews.count(v.no) == 0;
    });
    if (newCamera) rebuildDetectors(rig);

    // 2. The observation ring follows the batch size (what it held is lost).
    observations.resize(options.observation_batch_size);

    // 3. Features: every detector of a rig camera with a capture looks at its newest picture.
    for (int32_t camera : detectors) {
        if (find_rig_view(rig, camera) == nullptr) continue;  // left the rig: no longer updated
        const CameraPicture* picture = picture_of(pictures, camera);
        if (picture == nullptr) {
            if (reportedWithoutCapture.insert(camera).second) {
                MIRN_LOG_WARN("Continuous calibration: camera %d has no capture; no keyframe can be taken", camera);
            }
            continue;
        }
        reportedWithoutCapture.erase(camera);
        stage->update(camera, picture->texture, options);
    }

    // 4. Image sizes of the rig cameras: the picture's, else (1, 1).
    ImageSizes sizes;
    for (const Config::CameraRigSettingsView& view : rig.views) {
        const CameraPicture* picture = picture_of(pictures, view.no);
        sizes[view.no] = picture != nullptr ? picture->size : Vec2i{1, 1};
    }
    imageSizes = std::move(sizes);

    // 5. A finished solve: its answer is the hypothesis; either way the batch was used up.
    Option<AutoCalibrationSolver::Result> answer;
    if (worker->takeResult(answer)) {
        hypothesis = std::move(answer);
        if (hypothesis.hasValue()) traceStep = MIRN_CAST(int32_t, hypothesis.value.trace.size()) - 1;
        observations.clear();
    }

    // 6. A requested solve starts with a full ring.
    if (solveRequested && observations.full() && !worker->busy()) {
        hypothesisErrors.clear();
        if (worker->submit(settings, observations.batch())) solveRequested = false;
    }

    // 8. A finished key-camera match: a changed view needs a keyframe, else detect again.
    if (matchPending) {
        matchPending = false;
        int32_t good = 0;
        for (const SiftFeature& f : keyFeaturesHost) {
            good += f.matchScore > options.min_match_score && f.matchAmbiguity < options.max_match_ambiguity;
        }
        const float n = float(keyFeaturesHost.size());
        if (n > 0 && options.new_keyframe_ratio > float(good) / n) {
            newKeyframeNeeded = true;
        } else {
            requestDetectionEverywhere();
        }
    }

    // 9. A key-camera match starts once every detector has features. Readiness is judged after a
    // finished match may have asked for new detections, so used-up features are never matched.
    const bool allReady = !detectors.empty() && std::all_of(detectors.begin(), detectors.end(),
                                                            [&](int32_t camera) { return stage->ready(camera); });
    if (!matchPending && !newKeyframeNeeded && allReady) {
        if (std::find(detectors.begin(), detectors.end(), options.key_camera_number) == detectors.end()) {
            options.key_camera_number = detectors.front();
        }
        const int32_t key = options.key_camera_number;
        if (stage->featureCount(key) <= kMinKeyFeatures) {
            requestDetectionEverywhere();
        } else {
            if (keyframeFeatures.empty()) newKeyframeNeeded = true;
            static const std::vector<SiftFeature> kNoKeyframe;
            matchPending =
                stage->matchKeyCamera(key, keyframeFeatures.empty() ? kNoKeyframe : keyframeFeatures, keyFeaturesHost);
        }
    }

    // 10. Keyframe, stage 0: one camera pair per frame.
    if (newKeyframeNeeded && keyframeStage == 0) {
        if (keyframePairIndex == 0) {
            keyframeTextures.clear();
            for (const CameraPicture& picture : pictures) {
                if (picture.texture.valid()) {
                    keyframeTextures[picture.camera] = Texture::createMatching(picture.texture);
                }
            }
            keyframeFeatures = keyFeaturesHost;
            keyframeCameras = detectors;
        }
        if (Keyframe::matchPair(*stage, keyframe, keyframeCameras, keyframePairIndex)) {
            ++keyframePairIndex;
        } else {
            keyframeStage = 1;
            keyframePairIndex = 0;
        }
    } else if (newKeyframeNeeded && keyframeStage == 1) {
        // 11. Stage 1: the keyframe is finished.
        keyframeStage = 0;
        newKeyframeNeeded = false;
        requestDetectionEverywhere();
        finishKeyframe(settings);
    }
}

void AutoCalibration::Impl::finishKeyframe(Config::PanoramaVideoSettings& settings) {
    const Config::AutoCalibrationSettings& options = settings.auto_calibration;
    std::vector<FeatureMatch> matches;
    Keyframe::extractMatches(matches, keyframe, options, imageSizes, keyframeCameras);
    ++keyframesTaken;

    // Both ratings share the matches' rays (the hypothesis differs in its rotations only).
    KeyframeMatches rated(std::move(matches));
    KeyframeEvaluation evaluation;
    Keyframe::evaluate(evaluation, rated, imageSizes, settings);
    push_errors(currentErrors, evaluation);
    if (hypothesis.hasValue()) {
        rated.rate(evaluation, imageSizes, hypothesis.value.camera_rig);
        push_errors(hypothesisErrors, evaluation);
    }

    for (const FeatureMatch& m : rated.matches()) {
        AutoCalibrationSolver::Observation o;
        o.camera_a = m.camera_a;
        o.camera_b = m.camera_b;
        o.point_a = m.point_a;
        o.point_b = m.point_b;
        o.size_a = imageSizes.at(m.camera_a);  // extraction keeps only cameras with a size
        o.size_b = imageSizes.at(m.camera_b);
        observations.push(o);
    }

    switch (apply_rule(hypothesis.hasValue(), observations.full(), currentErrors, hypothesisErrors, options)) {
    case HypothesisAction::Wait: break;
    case HypothesisAction::RequestSolve: solveRequested = true; break;
    case HypothesisAction::Apply: applyHypothesis(settings); break;
    }
}

void AutoCalibration::Impl::applyHypothesis(Config::PanoramaVideoSettings& settings) {
    MIRN_LOG_INFO("Continuous Calibration applying new calibration, old quality %.01f %%, hypothesis quality %.01f %%",
                  double(histories_quality(currentErrors) * 100.0f),
                  double(histories_quality(hypothesisErrors) * 100.0f));
    // The operator turned the calibration on: the rig it applies is the operator's edit, one step
    // that Ctrl+Z takes back whole, not joined to an earlier step however long ago the last act was.
    if (engine != nullptr) take_next_change_as_step(*engine);
    settings.typeData.panorama_video_config.camera_rig = hypothesis.value.camera_rig;
    observations.clear();
    currentErrors.clear();
    hypothesisErrors.clear();
    hypothesis = Option<AutoCalibrationSolver::Result>::none();
    if (settings.auto_calibration.save_on_change && save) save();
}

// ---- Answers -----------------------------------------------------------------------------------

float AutoCalibration::currentQuality(float* progress) const {
    if (!impl_) {
        if (progress) *progress = 0.0f;
        return 0.0f;
    }
    if (progress) *progress = histories_progress(impl_->currentErrors);
    return histories_quality(impl_->currentErrors);
}

}  // namespace Mirn
