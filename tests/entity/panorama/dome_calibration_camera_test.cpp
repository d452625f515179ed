// The dome calibration's camera from a real stitched panorama video of the engine: the calibration
// resolves the chosen capture, grabs its picture at each pattern and ends the run (no markers in
// the test picture, so the grid stays empty); a reference to nothing fails the run with
// "Calibration camera is invalid.".

#include <chrono>
#include <thread>

#include "engine/engine_config.h"
#include "entity/entity.h"
#include "entity/panorama/panorama_video.h"
#include "entity/update_context.h"
#include "generated_settings/mirn_settings.h"
#include "panorama_fixture.h"
#include "processing/dome_calibration.h"
#include "scene/entity_register.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "support/test_support.h"

namespace Mirn {
namespace {

using TestUtil::coordinate_texture;
using TestUtil::StillCapture;
using TestUtil::test_stream;

// A calibration needs an engine it can look cameras up in, so this fixture builds one around a
// stitched video whose two captures are still pictures. SetUp installs the capture creator, makes
// the video, hands it to the active scene and rebuilds the entity register; run() then drives a
// calibration with a camera given as a string, which captureOf() supplies for the good case.
class DomeCalibrationCameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (get_thread_role() != kThreadRender) set_thread_info("test render", kThreadRender);
        gl_ = std::make_unique<TestUtil::GlTestContext>(64, 64);
        if (!gl_->ok()) GTEST_SKIP() << gl_->error();  // no display: nothing to render on
        EngineConfig config;
        config.services.meshFactory = config.services.shaderFactory = true;
        config.services.sceneManager = true;
        config.placeholderTextures = true;
        engine_ = Engine::New::createWith(config);
        engine_.connectServices();
        // The creator is a global hook, so it is installed before the video is made and taken out
        // again in TearDown.
        set_panorama_video_capture_creator([](Engine* engine, int32_t streamId, Entity*,
                                              Config::PanoramaVideoSettings*) -> std::unique_ptr<VideoCaptureBase> {
            return std::make_unique<StillCapture>(*engine, streamId, coordinate_texture(64, 36));
        });
        Config::EntitySettings record;
        record.id = "Video";
        record.type = Config::EntityType::panorama_video;
        Config::PanoramaVideoSettings& pv = record.typeData.panorama_video().pv;
        pv.type = Config::PanoramaVideoType::panorama_video_config;
        pv.streams = {test_stream(1), test_stream(2)};
        auto made = std::make_unique<PanoramaVideo>(&engine_, &record);
        // The raw pointer is kept because ownership moves to the scene below; it is valid until
        // TearDown replaces the engine.
        video = made.get();
        Scene* scene = engine_.sceneManager().getActiveScene();
        ASSERT_NE(scene, nullptr);
        scene->getRootEntity()->addChildWithSettings(std::move(made), std::move(record));
        engine_.entityRegister().rebuild(engine_.sceneManager());  // as the engine's frame does
    }
    void TearDown() override {
        // The engine goes while gl_ is still alive, so GL objects are released with their context
        // present. TearDown also runs after a skip, when engine_ is still the default one.
        engine_ = Engine();
        set_panorama_video_capture_creator(nullptr);
    }

    // A run over one 64 x 36 monitor with the camera `reference`, to its end.
    DomeCalibration::State run(const std::string& reference, std::string* error) {
        const std::string dir = TestUtil::make_temp_dir("dome_camera");
        std::unique_ptr<DomeCalibration> calibration =
            DomeCalibration::createFor({{0, 0, 640, 360}}, dir + "/dome_calibration.bin", &engine_);
        calibration->setPatternDwell(std::chrono::milliseconds(0));
        Config::DomeOutputSettings settings;
        settings.gui_monitor_index = -1;
        settings.calibration_camera_id = reference;
        // On this early return *error stays as the caller passed it, so a message can be checked
        // only for a run that got started.
        if (!calibration->startCalibration(settings)) return calibration->state();
        // The bound turns a run that never ends into a failed expectation: after 2000 rounds, at
        // least two seconds, the state returned is still Calibrating.
        for (int i = 0; i < 2000 && calibration->state() == DomeCalibration::State::Calibrating; ++i) {
            calibration->update(settings);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        *error = calibration->errorText();
        if (calibration->state() == DomeCalibration::State::Calibrated) {
            for (const Vec3& d : calibration->calibrationData()) EXPECT_EQ(d, (Vec3{0, 0, 0}));
        }
        return calibration->state();
    }

    // Gives an empty string when no capture has that stream id; the test asserts against that
    // first, so a missing capture is not mistaken for a calibration failure.
    std::string captureOf(int32_t stream) {
        for (VideoCaptureBase* c : video->getVideoCaptures()) {
            if (c->streamId() == stream) return c->captureId().toString();
        }
        return {};
    }

    std::unique_ptr<TestUtil::GlTestContext> gl_;
    Engine engine_;
    PanoramaVideo* video = nullptr;
};

TEST_F(DomeCalibrationCameraTest, StitchedVideoCaptureIsTheCamera) {
    std::string error;
    ASSERT_FALSE(captureOf(1).empty());
    EXPECT_EQ(run(captureOf(1), &error), DomeCalibration::State::Calibrated) << error;
    // Each run makes its own calibration and directory, so this failure does not depend on the run
    // before it.
    EXPECT_EQ(run("no such camera", &error), DomeCalibration::State::Failed);
    EXPECT_EQ(error, "Calibration camera is invalid.");
}

}  // namespace
}  // namespace Mirn
