// The continuous calibration service's per-frame step on a scripted feature stage (no GPU, no
// engine): detectors and their rebuild, the key camera and its replacement, the key-camera match
// deciding between a new keyframe and a new detection, one camera pair per frame, observations
// into the ring, jobs only with a full ring, every answer emptying it, the service doing nothing
// while inactive, and destruction waiting for a running solve.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "config/log_capture.h"
#include "generated_settings/panorama_video_settings.h"
#include "processing/auto_calibration/auto_calibration.h"
#include "processing/auto_calibration/auto_calibration_impl.h"
#include "support/test_support.h"
#include "test_rig.h"

namespace Mirn {
namespace {

using AutoCalibrationTest::true_rig;
using AutoCalibrationTest::view_of;
using Observation = AutoCalibrationSolver::Observation;
using Answer = Option<AutoCalibrationSolver::Result>;

// A feature stage whose answers the test sets: every camera detects `features` features as soon
// as it is asked (on its next update); the key-camera match finds `keyGood` of them good; every
// pair gives `pairMatches` mutual matches.
class ScriptedStage final : public FeatureStage {
public:
    bool createDetector(int32_t camera) override {
        created.push_back(camera);
        if (refused.count(camera)) return false;
        cameras[camera] = Camera{};
        return true;
    }
    void update(int32_t camera, const Texture&, const Config::AutoCalibrationSettings&) override {
        ++updates[camera];
        Camera& c = cameras[camera];
        if (!c.ready) {
            c.ready = true;
            ++detections;
        }
    }
    bool ready(int32_t camera) const override {
        const auto found = cameras.find(camera);
        return found != cameras.end() && found->second.ready;
    }
    int32_t featureCount(int32_t camera) const override { return ready(camera) ? features : 0; }
    void requestDetection(int32_t camera) override {
        cameras[camera].ready = false;
        ++requests;
    }
    bool matchKeyCamera(int32_t camera, const std::vector<SiftFeature>& keyframe,
                        std::vector<SiftFeature>& out) override {
        if (!ready(camera)) return false;
        keyCameras.push_back(camera);
        keyframeSizes.push_back(int32_t(keyframe.size()));
        out.assign(size_t(features), SiftFeature{});
        for (int32_t i = 0; i < features; ++i) {
            SiftFeature& f = out[size_t(i)];
            const bool good = !keyframe.empty() && i < keyGood;
            f.matchScore = good ? 0.99f : 0.2f;
            f.matchAmbiguity = good ? 0.3f : 0.99f;
            f.matchIndex = keyframe.empty() ? -1 : i;
        }
        return true;
    }
    bool matchPair(int32_t a, int32_t b, std::vector<SiftFeature>& forward,
                   std::vector<SiftFeature>& backward) override {
        if (!ready(a) || !ready(b)) return false;
        pairs.emplace_back(a, b);
        forward.assign(size_t(pairMatches), SiftFeature{});
        backward.assign(size_t(pairMatches), SiftFeature{});
        for (int32_t i = 0; i < pairMatches; ++i) {
            for (std::vector<SiftFeature>* list : {&forward, &backward}) {
                SiftFeature& f = (*list)[size_t(i)];
                f.x = float(10 + i);
                f.y = float(20 + i);
                f.matchIndex = i;
                f.matchScore = 0.99f;
                f.matchAmbiguity = 0.3f;
            }
        }
        return true;
    }

    struct Camera {
        bool ready = false;
    };
    std::map<int32_t, Camera> cameras;
    std::set<int32_t> refused;
    std::vector<int32_t> created;
    std::map<int32_t, int32_t> updates;
    int32_t detections = 0;
    int32_t requests = 0;
    int32_t features = 100;
    int32_t keyGood = 0;
    int32_t pairMatches = 4;
    std::vector<int32_t> keyCameras;
    std::vector<int32_t> keyframeSizes;
    std::vector<std::pair<int32_t, int32_t>> pairs;
};

Config::PanoramaVideoSettings three_camera_settings() {
    Config::PanoramaVideoSettings settings;
    for (const AutoCalibrationTest::TrueCamera& c : true_rig()) {
        if (c.no > 3) break;
        settings.typeData.panorama_video_config.camera_rig.views.push_back(view_of(c));
    }
    settings.auto_calibration.active = true;
    return settings;
}

std::vector<CameraPicture> pictures_for(std::initializer_list<int32_t> cameras) {
    std::vector<CameraPicture> out;
    for (int32_t c : cameras) out.push_back(CameraPicture{c, Texture(), Vec2i{1920, 1080}});
    return out;
}

// A solver that counts its jobs and answers as told, optionally only once let go.
struct SolverScript {
    std::atomic<int32_t> jobs{0};
    std::atomic<int32_t> finished{0};
    std::atomic<size_t> lastBatch{0};
    std::atomic<bool> answerSome{false};
    std::atomic<bool> held{false};

    AutoCalibration::SolveFunction function() {
        return [this](const Config::PanoramaVideoSettings& settings, const std::vector<Observation>& batch) {
            ++jobs;
            lastBatch = batch.size();
            while (held.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            Answer answer;
            if (answerSome) {
                AutoCalibrationSolver::Result result;
                result.camera_rig = settings.typeData.panorama_video_config.camera_rig;
                result.camera_rig.views[1].position.x += 1.0f;  // tells the hypothesis rig apart
                result.observations = batch;
                result.trace.resize(3);
                answer = Answer::some(std::move(result));
            }
            ++finished;
            return answer;
        };
    }
};

class ServiceTest : public testing::Test {
protected:
    void make(AutoCalibration::SaveProject save = {}) {
        auto owned = std::make_unique<ScriptedStage>();
        stage = owned.get();
        service = AutoCalibration::New::createWith(
            nullptr, std::move(owned), save ? save : [this] { ++saves; }, solver.function());
    }
    void frames(int32_t n, std::initializer_list<int32_t> cameras = {1, 2, 3}) {
        for (int32_t i = 0; i < n; ++i) service.updatePictures(settings, pictures_for(cameras));
    }
    // Frames until the solver has answered and the answer was picked up.
    void untilAnswered(int32_t jobs) {
        ASSERT_TRUE(TestUtil::wait_for([&] { return solver.finished >= jobs && !service.impl().worker->busy(); }, 20.0))
            << solver.finished << " of " << jobs << " solves finished, worker busy: " << service.impl().worker->busy();
        frames(1);
    }

    Config::PanoramaVideoSettings settings = three_camera_settings();
    SolverScript solver;
    ScriptedStage* stage = nullptr;
    AutoCalibration service;
    int32_t saves = 0;
};

TEST_F(ServiceTest, ProductCreationNeedsAFeatureStage) {
    EXPECT_FALSE(AutoCalibration::New::createWith(nullptr, nullptr));
    AutoCalibration empty;
    EXPECT_FALSE(empty);
    // An empty service answers and draws nothing, and its update does nothing.
    float progress = 5.0f;
    EXPECT_EQ(empty.currentQuality(&progress), 0.0f);
    EXPECT_EQ(progress, 0.0f);
    empty.update(settings, {});
    empty.drawOverlay(settings, mat4_identity(), mat4_identity());
}

TEST_F(ServiceTest, InactiveDoesNothingAndActivatingContinues) {
    make();
    settings.auto_calibration.active = false;
    frames(5);
    EXPECT_TRUE(stage->created.empty());
    EXPECT_TRUE(stage->updates.empty());
    EXPECT_EQ(service.impl().observations.capacity(), 1);  // not yet resized

    settings.auto_calibration.active = true;
    frames(1);
    EXPECT_EQ(stage->created, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(service.impl().observations.capacity(), 12000);
    // In one frame every camera detects and the key-camera match starts: with no keyframe yet the
    // keyframe starts at once with its first camera pair, and the default key camera -1 became
    // the first detector's.
    EXPECT_EQ(settings.auto_calibration.key_camera_number, 1);
    ASSERT_EQ(stage->keyCameras, (std::vector<int32_t>{1}));
    EXPECT_EQ(stage->keyframeSizes, (std::vector<int32_t>{0}));
    EXPECT_TRUE(service.impl().newKeyframeNeeded);
    EXPECT_EQ(stage->pairs.size(), 1u);

    // Off in the middle of a keyframe: nothing moves; on again, it goes on where it stood, one
    // pair per frame.
    settings.auto_calibration.active = false;
    frames(10);
    EXPECT_EQ(stage->pairs.size(), 1u);
    settings.auto_calibration.active = true;
    frames(2);
    EXPECT_EQ(stage->pairs, (std::vector<std::pair<int32_t, int32_t>>{{1, 2}, {1, 3}, {2, 3}}));
    frames(1);
    EXPECT_EQ(service.impl().keyframeStage, 1);
    frames(1);  // stage 1 finishes: three pairs of four matches each
    EXPECT_FALSE(service.impl().newKeyframeNeeded);
    EXPECT_EQ(service.impl().keyframesTaken, 1);
    EXPECT_EQ(service.impl().observations.count(), 12);
    const std::vector<Observation> batch = service.impl().observations.batch();
    EXPECT_EQ(batch[0].camera_a, 1);
    EXPECT_EQ(batch[0].camera_b, 2);
    EXPECT_EQ(batch[0].size_a.x, 1920);
    // Half resolution, rows from the bottom: (10, 20) is the full-resolution pixel (20, 1039).
    EXPECT_EQ(batch[0].point_a.x, 20.0f);
    EXPECT_EQ(batch[0].point_a.y, 1039.0f);
    EXPECT_EQ(batch[11].camera_a, 2);
    EXPECT_EQ(batch[11].camera_b, 3);
    // Every detector was asked to detect again.
    for (int32_t c : {1, 2, 3}) EXPECT_FALSE(stage->ready(c));
}

TEST_F(ServiceTest, KeyCameraDecidesBetweenKeyframeAndNewDetection) {
    make();
    settings.auto_calibration.key_camera_number = 2;
    frames(5);  // detection, first key match and pair, two more pairs, stage 1, finished
    ASSERT_EQ(service.impl().keyframesTaken, 1);
    EXPECT_EQ(stage->keyCameras.front(), 2);
    // The keyframe holds the key camera's features.
    EXPECT_EQ(service.impl().keyframeFeatures.size(), 100u);

    struct Case {
        int32_t good;
        bool keyframe;
    };
    // new_keyframe_ratio 0.35: a keyframe when fewer than 35 of the 100 features match well.
    for (const Case c : {Case{90, false}, Case{35, false}, Case{34, true}, Case{0, true}}) {
        SCOPED_TRACE(c.good);
        stage->keyGood = c.good;
        const int32_t taken = service.impl().keyframesTaken;
        const size_t matches = stage->keyCameras.size();
        frames(1);  // features again, and the key-camera match starts
        EXPECT_EQ(stage->keyCameras.size(), matches + 1);
        const int32_t requests = stage->requests;
        frames(1);  // ... and is judged
        EXPECT_EQ(service.impl().newKeyframeNeeded, c.keyframe);
        if (!c.keyframe) {
            EXPECT_EQ(stage->requests, requests + 3);
            // The used-up features start no second match.
            EXPECT_EQ(stage->keyCameras.size(), matches + 1);
        } else {
            frames(4);
            EXPECT_EQ(service.impl().keyframesTaken, taken + 1);
        }
    }

    // A key camera with 10 features or fewer starts no match: everyone detects again.
    stage->features = 10;
    const size_t matches = stage->keyCameras.size();
    const int32_t requests = stage->requests;
    frames(2);
    EXPECT_EQ(stage->keyCameras.size(), matches);
    EXPECT_GE(stage->requests, requests + 3);
    stage->features = 11;
    frames(2);
    EXPECT_EQ(stage->keyCameras.size(), matches + 1);
}

TEST_F(ServiceTest, RigChangesRebuildDetectorsAndCamerasWithoutCaptureAreReported) {
    TestUtil::LogCapture log;
    make();
    stage->refused = {3};
    frames(2, {1, 2});
    // Camera 3 has no detector: the keyframe runs over cameras 1 and 2 only, and a rig camera
    // whose detector could not be made is reported, not retried every frame.
    EXPECT_EQ(stage->created, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(log.count("no feature detector for camera 3"), 1) << log.dump();
    EXPECT_EQ(stage->pairs, (std::vector<std::pair<int32_t, int32_t>>{{1, 2}}));

    // A camera number new to the rig rebuilds every detector.
    stage->refused.clear();
    Config::CameraRigSettingsView fourth = view_of(true_rig()[3]);
    settings.typeData.panorama_video_config.camera_rig.views.push_back(fourth);
    frames(1, {1, 2});
    EXPECT_EQ(stage->created, (std::vector<int32_t>{1, 2, 3, 1, 2, 3, 4}));
    // Cameras 3 and 4 have no capture: said once each, and no key-camera match can start.
    const size_t keyMatches = stage->keyCameras.size();
    frames(5, {1, 2});
    EXPECT_EQ(log.count("camera 3 has no capture"), 1) << log.dump();
    EXPECT_EQ(log.count("camera 4 has no capture"), 1);
    EXPECT_EQ(stage->keyCameras.size(), keyMatches);
    EXPECT_EQ(stage->updates[3], 0);
}

TEST_F(ServiceTest, SolvesOnlyFullRingsAndEveryAnswerEmptiesTheRing) {
    make();
    settings.auto_calibration.observation_batch_size = 40;
    stage->pairMatches = 5;  // 15 observations per keyframe, 5 matches per camera pair
    // Keyframes keep coming: every key-camera match finds the view changed.
    auto keyframe = [&] {
        const int32_t taken = service.impl().keyframesTaken;
        for (int32_t i = 0; i < 20 && service.impl().keyframesTaken == taken; ++i) frames(1);
    };
    keyframe();
    keyframe();
    EXPECT_EQ(service.impl().observations.count(), 30);
    EXPECT_FALSE(service.impl().solveRequested);
    frames(3);
    EXPECT_EQ(solver.jobs, 0);  // no job from a ring that is not full
    keyframe();
    EXPECT_TRUE(service.impl().observations.full());
    EXPECT_TRUE(service.impl().solveRequested);
    frames(1);
    EXPECT_FALSE(service.impl().solveRequested);
    untilAnswered(1);
    EXPECT_EQ(solver.jobs, 1);
    EXPECT_EQ(solver.lastBatch, 40u);
    // An empty answer: still gathering, and the ring starts again from nothing.
    EXPECT_FALSE(service.impl().hypothesis.hasValue());
    EXPECT_EQ(service.impl().observations.count(), 0);

    // A changed batch size drops what was collected.
    keyframe();
    EXPECT_EQ(service.impl().observations.count(), 15);
    settings.auto_calibration.observation_batch_size = 30;
    frames(1);
    EXPECT_EQ(service.impl().observations.count(), 0);
    EXPECT_EQ(service.impl().observations.capacity(), 30);

    // A hypothesis: the trace's last step is selected, the ring emptied again.
    solver.answerSome = true;
    keyframe();
    keyframe();
    frames(1);
    untilAnswered(2);
    ASSERT_TRUE(service.impl().hypothesis.hasValue());
    EXPECT_EQ(service.impl().traceStep, 2);
    EXPECT_EQ(service.impl().observations.count(), 0);
    // Keyframes now rate the hypothesis too; nothing is applied before 100 values each.
    keyframe();
    EXPECT_FALSE(service.impl().hypothesisErrors.empty());
    EXPECT_EQ(saves, 0);
}

TEST_F(ServiceTest, DestructionFinishesARunningSolve) {
    make();
    solver.held = true;
    settings.auto_calibration.observation_batch_size = 12;
    for (int32_t i = 0; i < 20 && solver.jobs == 0; ++i) {
        frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (int32_t i = 0; i < 2000 && solver.jobs == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (solver.jobs != 1) solver.held = false;  // a failure must not leave a solve held for ever
    ASSERT_EQ(solver.jobs, 1);
    EXPECT_EQ(solver.finished, 0);
    // The solve is let go only while the destruction waits for it.
    std::thread release([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        solver.held = false;
    });
    service = AutoCalibration();
    EXPECT_EQ(solver.finished, 1);
    release.join();
}

TEST_F(ServiceTest, CurrentQualityAndItsProgress) {
    make();
    float progress = -1.0f;
    EXPECT_EQ(service.currentQuality(&progress), 0.0f);
    EXPECT_EQ(progress, 0.0f);
    KeyframeEvaluation e;
    e.status = 0;
    e.errors = {CameraError{1, 9.0f, 10}, CameraError{2, 1.0f, 10}};
    for (int32_t i = 0; i < 50; ++i) push_errors(service.impl().currentErrors, e);
    EXPECT_NEAR(service.currentQuality(&progress), 0.4097f, 5e-4f);
    EXPECT_FLOAT_EQ(progress, 0.5f);
    EXPECT_EQ(AutoCalibration::qualityLabel("Quality", service.impl().currentErrors).rfind("Quality: calculating", 0),
              0u);
    EXPECT_NE(AutoCalibration::qualityLabel("Quality", service.impl().currentErrors).find("(100/200, 41.0%)"),
              std::string::npos);
    for (int32_t i = 0; i < 50; ++i) push_errors(service.impl().currentErrors, e);
    service.currentQuality(&progress);
    EXPECT_EQ(progress, 1.0f);
    EXPECT_EQ(AutoCalibration::qualityLabel("Quality", service.impl().currentErrors), "Quality: 41.0%");
    EXPECT_NE(AutoCalibration::qualityLabel("Hypothesis Quality", {}).find("(0/0, 0.0%)"), std::string::npos);
}

}  // namespace
}  // namespace Mirn
