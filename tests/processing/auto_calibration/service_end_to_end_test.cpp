// The continuous calibration end to end, through a video cube: four cameras of the tests' own
// fisheye rig see ray-cast pictures of textured worlds (scene_views.h) through still captures;
// the rig's settings have camera 3 turned by 2 degrees. The video cube's update drives its rig
// calibration, which drives the service: keyframes are taken as the worlds change, the batch is
// solved on the solver thread, both calibrations are rated on the next 100 keyframes, and the
// hypothesis is applied (Info line) and the project saved. The applied rig must have every
// rotation within 0.2 degrees of the truth, with the key camera and every other field untouched.
// Features come from the CPU stand-in (OpenCV's SIFT) instead of the GPU stage, which needs CUDA.
// The panel is shown in real ImGui frames before and after.

#include <filesystem>
#include <memory>
#include <thread>

#include "../../engine/capture_owner.h"
#include "../../entity/panorama/panorama_fixture.h"
#include "../../gui/imgui_harness.h"
#include "../../modules/video_capture/drawn_text.h"
#include "config/log_capture.h"
#include "cpu_feature_stage.h"
#include "engine/engine.h"
#include "entity/panorama/video_cube.h"
#include "entity/update_context.h"
#include "generated_settings/panorama_video_settings.h"
#include "gui/gui_parameters.h"
#include "processing/auto_calibration/auto_calibration_impl.h"
#include "processing/calibration/calibration.h"
#include "scene_views.h"
#include "test_rig.h"
#include "utils/timer.h"

namespace Mirn {
namespace {

using namespace AutoCalibrationTest;
using TestUtil::ImGuiHarness;
using TestUtil::StillCapture;

constexpr int32_t kViewWidth = 1920;
constexpr int32_t kViewHeight = 1080;
constexpr int32_t kWorlds = 4;
constexpr int32_t kTurnedCamera = 3;

Texture grey_texture(const std::vector<uint8_t>& grey) {
    std::vector<uint8_t> rgba(grey.size() * 4);
    for (size_t i = 0; i < grey.size(); ++i) {
        rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = grey[i];
        rgba[4 * i + 3] = 255;
    }
    Texture t = Texture::create({kViewWidth, kViewHeight}, TextureType::Tex2d, TextureFormat::RGBA,
                                TextureFilter::Linear, TextureWrap::ClampToEdge);
    t.upload(rgba);
    return t;
}

uint32_t picture_key(int32_t world, int32_t camera) { return uint32_t(1000 + world * 10 + camera); }

class ContinuousCalibrationEndToEnd : public TestUtil::PanoramaRenderTest {
protected:
    void SetUp() override {
        TestUtil::PanoramaRenderTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        truth = true_rig();
        for (const TrueCamera& c : truth) {
            settings.streams.push_back(TestUtil::test_stream(c.no));
            Config::CameraRigSettingsView view = view_of(c);
            if (c.no == kTurnedCamera) {
                const D4 turned = quat_mul(c.rotation, quat_about(2.0 * kPi / 180.0, {0.3, 1.0, -0.4}));
                view.rotation = Rotation::fromQuaternion(
                    Quat{float(turned[0]), float(turned[1]), float(turned[2]), float(turned[3])});
            }
            settings.typeData.panorama_video_config.camera_rig.views.push_back(view);
        }
        record.id = "stitched";
        owner = std::make_unique<TestUtil::CapturingEntity>(&engine_, &record);

        auto cpu = std::make_unique<CpuFeatureStage>();
        stage = cpu.get();
        for (int32_t world = 0; world < kWorlds; ++world) {
            std::vector<Texture> textures;
            for (const TrueCamera& c : truth) {
                const std::vector<uint8_t> grey = render_view(c, uint32_t(17 + 5 * world), kViewWidth, kViewHeight);
                stage->addPicture(picture_key(world, c.no), grey.data(), kViewWidth, kViewHeight);
                textures.push_back(grey_texture(grey));
            }
            worlds.push_back(std::move(textures));
        }
        for (size_t i = 0; i < truth.size(); ++i) {
            shown.push_back(Texture::createMatching(worlds[0][i]));
            captures.push_back(std::make_unique<StillCapture>(engine_, truth[i].no, shown.back()));
            owner->addStream(settings.streams[i], "Still", captures.back().get(),
                             captures.back()->imageTransfer(settings.streams[i]));
        }
        showWorld(0);

        cube = VideoCube::create(&engine_, &settings, owner.get(), nullptr, true);
        ASSERT_TRUE(cube.isValid());
        calibration = cube.getCalibration();
        ASSERT_NE(calibration, nullptr);
        // Without CUDA the product's service is not there; the test's stage takes its place.
        EXPECT_FALSE(calibration->getAutoCalibration());
        projectPath = (std::filesystem::temp_directory_path() / "mirn_continuous_calibration.tproj").string();
        engine_.saveProject(projectPath);  // the project now has a path of its own
        std::filesystem::remove(projectPath);
        calibration->getAutoCalibration() = AutoCalibration::New::createWith(&engine_, std::move(cpu), [this] {
            ++saves;
            engine_.saveProject("");
        });
    }
    void TearDown() override {
        cube = VideoCube();
        owner.reset();
        captures.clear();
        shown.clear();
        worlds.clear();
        std::filesystem::remove(projectPath);
        TestUtil::PanoramaRenderTest::TearDown();
    }

    void showWorld(int32_t world) {
        for (size_t i = 0; i < truth.size(); ++i) {
            shown[i].copyFrom(worlds[size_t(world)][i]);
            stage->show(shown[i].id(), picture_key(world, truth[i].no));
        }
    }
    AutoCalibration::Impl& service() { return calibration->getAutoCalibration().impl(); }
    void drawPanel(ImGuiHarness& gui) {
        const auto body = [&] { cube.drawRendererGui(&parameters, &settings, {}); };
        gui.frames(2, body);
        gui.activate(ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {"###_calibration_header"}), body);
        gui.activate(ImGuiHarness::idInWindow(ImGuiHarness::kWindowName,
                                              {"Continuous Calibration (Active, Auto)###_continuous_calibration"}),
                     body);
        gui.frame(body);
    }

    std::vector<TrueCamera> truth;
    Config::PanoramaVideoSettings settings;
    Config::EntitySettings record;
    std::unique_ptr<TestUtil::CapturingEntity> owner;
    std::vector<std::unique_ptr<StillCapture>> captures;
    std::vector<std::vector<Texture>> worlds;
    std::vector<Texture> shown;
    CpuFeatureStage* stage = nullptr;
    VideoCube cube;
    Calibration* calibration = nullptr;
    GuiParameters parameters;
    std::string projectPath;
    int32_t saves = 0;
};

TEST_F(ContinuousCalibrationEndToEnd, ATurnedCameraIsSolvedAppliedAndSaved) {
    TestUtil::LogCapture log;
    settings.auto_calibration.active = true;
    {
        ImGuiHarness gui;
        gui.setWindowSize(ImVec2(800, 2400));
        drawPanel(gui);
        EXPECT_TRUE(TestUtil::drawn("Hypothesis: gathering data (0/12000)")) << TestUtil::all_drawn();
        EXPECT_TRUE(TestUtil::drawn("Quality: calculating")) << TestUtil::all_drawn();
    }
    settings.auto_calibration.observation_batch_size = 1500;
    settings.auto_calibration.min_match_score = 0.9f;
    const Config::CameraRigSettings before = settings.typeData.panorama_video_config.camera_rig;

    UpdateContext context;
    int32_t world = 0, taken = 0;
    bool hadHypothesis = false;
    // The frames go on while the solver thread works, as the program's would, but only the frames
    // with an idle solver count towards the bound: a frame that waits 2 ms for a solver that a busy
    // machine slows down would turn the bound into one of time (12 s of solving). A service that
    // never applies still ends the loop after 6000 idle frames; the time bound (below the case's
    // 300 s in ctest, so that a failure names its frame counts) only guards a
    // solver that never finishes.
    const Timer elapsed;
    int32_t idleFrames = 0, busyFrames = 0;
    while (idleFrames < 6000 && saves == 0 && elapsed.elapsed() < 280.0) {
        cube.update(&context, mat4_identity(), nullptr, &settings, {});
        hadHypothesis = hadHypothesis || service().hypothesis.hasValue();
        if (service().keyframesTaken != taken) {
            taken = service().keyframesTaken;
            world = (world + 1) % kWorlds;  // the next view differs: the next keyframe is due
            showWorld(world);
        }
        if (service().worker->busy()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ++busyFrames;
        } else {
            ++idleFrames;
        }
    }
    const std::string frames = "idle frames " + std::to_string(idleFrames) + ", busy " + std::to_string(busyFrames) +
                               ", " + std::to_string(elapsed.elapsed()) + " s";
    ASSERT_TRUE(hadHypothesis) << frames << "\n" << log.dump();
    ASSERT_EQ(saves, 1) << "keyframes " << taken << ", " << frames << "\n" << log.dump();
    RecordProperty("frames", frames);
    EXPECT_TRUE(log.has("Continuous Calibration applying new calibration, old quality", "info")) << log.dump();
    EXPECT_TRUE(std::filesystem::exists(projectPath));
    // The apply starts over: no hypothesis, no observations, no error histories.
    EXPECT_FALSE(service().hypothesis.hasValue());
    EXPECT_EQ(service().observations.count(), 0);
    EXPECT_TRUE(service().currentErrors.empty());
    EXPECT_GE(taken, 100);
    RecordProperty("keyframes", taken);
    EXPECT_EQ(settings.auto_calibration.key_camera_number, 1);

    const Config::CameraRigSettings& after = settings.typeData.panorama_video_config.camera_rig;
    ASSERT_EQ(after.views.size(), before.views.size());
    for (size_t i = 0; i < truth.size(); ++i) {
        SCOPED_TRACE(truth[i].no);
        const Config::CameraRigSettingsView& view = after.views[i];
        EXPECT_EQ(view.no, truth[i].no);
        const double error = quat_angle_deg(quat_of(view.rotation), truth[i].rotation);
        EXPECT_LT(error, 0.2);
        RecordProperty("rotation_error_deg_camera_" + std::to_string(truth[i].no), std::to_string(error));
        EXPECT_EQ(view.position, before.views[i].position);
        EXPECT_EQ(view.k, before.views[i].k);
        EXPECT_EQ(view.offset, before.views[i].offset);
        EXPECT_EQ(view.max_theta, before.views[i].max_theta);
    }
    // The key camera keeps its rotation exactly.
    EXPECT_EQ(quat_of(after.views[0].rotation), quat_of(before.views[0].rotation));

    // The service's own section (the cube's panel now shows the board image above it).
    ImGuiHarness gui;
    const auto body = [&] { calibration->getAutoCalibration().drawGui(settings); };
    gui.frame(body);
    gui.activate(ImGuiHarness::idInWindow(ImGuiHarness::kWindowName,
                                          {"Continuous Calibration (Active, Auto)###_continuous_calibration"}),
                 body);
    EXPECT_TRUE(TestUtil::drawn("Hypothesis: gathering data (0/1500)")) << TestUtil::all_drawn();
}

}  // namespace
}  // namespace Mirn
