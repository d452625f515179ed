// The continuous calibration's panel in real ImGui frames and its overlay drawn on llvmpipe, on
// a hypothesis the test writes itself: rays whose place it knows are read back where they must
// lie ("Hedgehog": a line 10 long from the ray's origin along the step's turned ray; "Dog Bone":
// the segment between the closest points of a ray pair), the panel's manual apply, the step
// shown on the live rig (cameras outside the step turned away), the Inspect window, and the
// section disappearing with "Active".

#include <cmath>
#include <memory>

#include "../../entity/panorama/panorama_fixture.h"
#include "../../gui/imgui_harness.h"
#include "../../modules/video_capture/drawn_text.h"
#include "cpu_feature_stage.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/project_settings.h"
#include "math/quat.h"
#include "processing/auto_calibration/auto_calibration_impl.h"
#include "support/undo_outside_check.h"
#include "test_rig.h"

namespace Mirn {
namespace {

using AutoCalibrationSolver::RayPair;
using AutoCalibrationSolver::Result;
using AutoCalibrationSolver::TraceEntry;
using AutoCalibrationTest::CpuFeatureStage;
using TestUtil::ImGuiHarness;

constexpr float kHalfTurn = 1.5707963f;

Config::PanoramaVideoSettings rig_settings() {
    Config::PanoramaVideoSettings settings;
    for (const AutoCalibrationTest::TrueCamera& c : AutoCalibrationTest::true_rig()) {
        settings.streams.push_back(TestUtil::test_stream(c.no));
        settings.typeData.panorama_video_config.camera_rig.views.push_back(AutoCalibrationTest::view_of(c));
    }
    settings.auto_calibration.active = true;
    return settings;
}

TraceEntry step(std::map<int32_t, Quat> rotations, std::set<int32_t> cameras, double cost) {
    TraceEntry e;
    e.ray_set = 0;
    e.cost = cost;
    e.rotations = std::move(rotations);
    e.cameras = std::move(cameras);
    return e;
}

RayPair ray_pair(int32_t a, int32_t b, Ray rayA, Ray rayB, Vec4 colour) {
    RayPair pair;
    pair.camera_a = a;
    pair.camera_b = b;
    pair.ray_a = rayA;
    pair.ray_b = rayB;
    pair.colour = colour;
    return pair;
}

// A hypothesis on the settings' rig with one set of ray pairs.
Result hypothesis_of(const Config::PanoramaVideoSettings& settings, std::vector<RayPair> pairs) {
    Result result;
    result.camera_rig = settings.typeData.panorama_video_config.camera_rig;
    result.ray_sets = {std::move(pairs)};
    return result;
}

class PanelOverlayTest : public TestUtil::PanoramaRenderTest {
protected:
    void SetUp() override {
        TestUtil::PanoramaRenderTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        service = AutoCalibration::New::createWith(&engine_, std::make_unique<CpuFeatureStage>(), [this] { ++saves; });
        ASSERT_TRUE(service);
    }
    void TearDown() override {
        service = AutoCalibration();
        TestUtil::PanoramaRenderTest::TearDown();
    }
    void setHypothesis(Result result) { service.impl().hypothesis = Option<Result>::some(std::move(result)); }
    // The colour target after one overlay draw, as rows of RGBA bytes (bottom-up).
    std::vector<uint8_t> drawn(const Mat4& viewProjection) {
        clear();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        service.drawOverlay(settings, mat4_identity(), viewProjection);
        return TestUtil::GlTestContext::readPixels(0, 0, kSize, kSize);
    }
    static bool coloured(const std::vector<uint8_t>& pixels, int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b) {
        const uint8_t* p = &pixels[(size_t(y) * kSize + size_t(x)) * 4];
        return p[0] == r && p[1] == g && p[2] == b;
    }
    static int32_t count(const std::vector<uint8_t>& pixels, uint8_t r, uint8_t g, uint8_t b) {
        int32_t n = 0;
        for (int32_t y = 0; y < kSize; ++y)
            for (int32_t x = 0; x < kSize; ++x) n += coloured(pixels, x, y, r, g, b);
        return n;
    }

    Config::PanoramaVideoSettings settings = rig_settings();
    AutoCalibration service;
    int32_t saves = 0;
};

// Where a point ahead of the test camera (origin, looking along -z, 0.5 rad field) lands.
Vec2 pixel_of(const Mat4& viewProjection, Vec3 p) {
    const float x = viewProjection.at(0, 0) * p.x + viewProjection.at(0, 1) * p.y + viewProjection.at(0, 2) * p.z +
                    viewProjection.at(0, 3);
    const float y = viewProjection.at(1, 0) * p.x + viewProjection.at(1, 1) * p.y + viewProjection.at(1, 2) * p.z +
                    viewProjection.at(1, 3);
    const float w = viewProjection.at(3, 0) * p.x + viewProjection.at(3, 1) * p.y + viewProjection.at(3, 2) * p.z +
                    viewProjection.at(3, 3);
    return Vec2{(x / w + 1.0f) * 0.5f * 65.0f, (y / w + 1.0f) * 0.5f * 65.0f};
}

TEST_F(PanelOverlayTest, HedgehogDrawsTheStepsRaysWhereTheyLie) {
    const Mat4 viewProjection = TestUtil::view_projection_towards(Vec3{0, 0, -1});
    // One ray of camera 1 from (-1, 0, -5) along -z in its own frame; the selected step turns it
    // to +x (a quarter turn about -y), the first step to +y (a quarter turn about +x).
    // Camera 9 is known to no step: its ray is left out.
    Result result = hypothesis_of(settings, {ray_pair(1, 9, Ray{Vec3{-1, 0, -5}, Vec3{0, 0, -1}},
                                                      Ray{Vec3{0, 0, -5}, Vec3{0, 0, -1}}, Vec4{1, 0, 0, 1})});
    result.trace = {step({{1, quat_from_angle_axis(kHalfTurn, Vec3{1, 0, 0})}}, {1}, 3.0),
                    step({{1, quat_from_angle_axis(kHalfTurn, Vec3{0, -1, 0})}}, {1}, 1.0)};
    setHypothesis(result);
    service.impl().traceStep = 1;

    // Nothing without the visualisation switched on.
    EXPECT_EQ(count(drawn(viewProjection), 255, 0, 0), 0);
    service.impl().showHedgehog = true;
    std::vector<uint8_t> pixels = drawn(viewProjection);
    const Vec2 start = pixel_of(viewProjection, Vec3{-1, 0, -5});
    const int32_t row = int32_t(start.y);
    ASSERT_GT(count(pixels, 255, 0, 0), 10);
    // A line along the middle row, from the ray's origin to the right edge, and nothing left of it.
    for (int32_t x = int32_t(start.x) + 2; x < kSize; ++x) {
        EXPECT_TRUE(coloured(pixels, x, row, 255, 0, 0) || coloured(pixels, x, row - 1, 255, 0, 0) ||
                    coloured(pixels, x, row + 1, 255, 0, 0))
            << x;
    }
    for (int32_t x = 0; x < int32_t(start.x) - 1; ++x) EXPECT_FALSE(coloured(pixels, x, row, 255, 0, 0)) << x;
    for (int32_t y = 0; y < row - 3; ++y) EXPECT_FALSE(coloured(pixels, 50, y, 255, 0, 0)) << y;

    // The first step: the same ray turned upwards, a column above the origin.
    service.impl().traceStep = 0;
    pixels = drawn(viewProjection);
    const int32_t column = int32_t(start.x);
    for (int32_t y = row + 2; y < kSize; ++y) {
        EXPECT_TRUE(coloured(pixels, column, y, 255, 0, 0) || coloured(pixels, column + 1, y, 255, 0, 0) ||
                    coloured(pixels, column - 1, y, 255, 0, 0))
            << y;
    }
    EXPECT_FALSE(coloured(pixels, 50, row, 255, 0, 0));

    // A step index out of range is clamped; a trace of one entry draws nothing; nor does an
    // inactive service.
    service.impl().traceStep = 7;
    EXPECT_GT(count(drawn(viewProjection), 255, 0, 0), 10);
    EXPECT_EQ(service.impl().traceStep, 1);
    settings.auto_calibration.active = false;
    EXPECT_EQ(count(drawn(viewProjection), 255, 0, 0), 0);
    settings.auto_calibration.active = true;
    service.impl().hypothesis.value.trace.resize(1);
    EXPECT_EQ(count(drawn(viewProjection), 255, 0, 0), 0);
}

TEST_F(PanelOverlayTest, DogBoneJoinsTheClosestPointsOfEachRayPair) {
    const Mat4 viewProjection = TestUtil::view_projection_towards(Vec3{0, 0, -1});
    // Ray A along +x at height 0, ray B along -z at height 1 and x = 0.5: their closest points
    // are (0.5, 0, -5) and (0.5, 1, -5), a vertical segment; a second pair that meets only behind
    // its cameras joins the points 3.5 along each ray.
    // The second pair is parallel: no closest approach in front of both; 3.5 along each ray lie
    // (-0.3, -0.5, -8.5) and (-0.6, -0.5, -8.5).
    Result result = hypothesis_of(
        settings,
        {ray_pair(1, 2, Ray{Vec3{-1, 0, -5}, Vec3{1, 0, 0}}, Ray{Vec3{0.5f, 1, -4}, Vec3{0, 0, -1}}, Vec4{0, 1, 0, 1}),
         ray_pair(1, 2, Ray{Vec3{-0.3f, -0.5f, -5}, Vec3{0, 0, -1}}, Ray{Vec3{-0.6f, -0.5f, -5}, Vec3{0, 0, -1}},
                  Vec4{0, 0, 1, 0.5f})});
    result.trace = {step({{1, quat_identity()}, {2, quat_identity()}}, {1, 2}, 2.0),
                    step({{1, quat_identity()}, {2, quat_identity()}}, {1, 2}, 1.0)};
    setHypothesis(result);
    service.impl().showDogBone = true;
    const std::vector<uint8_t> pixels = drawn(viewProjection);

    const Vec2 bottom = pixel_of(viewProjection, Vec3{0.5f, 0, -5});
    const Vec2 top = pixel_of(viewProjection, Vec3{0.5f, 1, -5});
    const int32_t x = int32_t(bottom.x);
    int32_t rows = 0, inside = 0;
    for (int32_t y = int32_t(bottom.y) - 1; y <= int32_t(top.y) + 1; ++y) {
        bool row = false;
        for (int32_t dx = -1; dx <= 1; ++dx) {
            const bool g = coloured(pixels, x + dx, y, 0, 255, 0);
            inside += g;
            row = row || g;
        }
        rows += row;
    }
    EXPECT_GE(rows, int32_t(top.y) - int32_t(bottom.y) - 1);
    EXPECT_EQ(count(pixels, 0, 255, 0), inside) << "green only on the segment";
    // Premultiplied: half-transparent blue is written as (0, 0, 128), on the row of the points
    // 3.5 along the parallel rays, between them.
    const Vec2 left = pixel_of(viewProjection, Vec3{-0.6f, -0.5f, -8.5f});
    const Vec2 right = pixel_of(viewProjection, Vec3{-0.3f, -0.5f, -8.5f});
    int32_t blue = 0;
    for (int32_t y = int32_t(left.y) - 1; y <= int32_t(left.y) + 1; ++y) {
        for (int32_t x = int32_t(left.x); x <= int32_t(right.x); ++x) {
            blue += coloured(pixels, x, y, 0, 0, 128) || coloured(pixels, x, y, 0, 0, 127);
        }
    }
    EXPECT_GE(blue, int32_t(right.x) - int32_t(left.x) - 1);
    EXPECT_EQ(count(pixels, 0, 0, 128) + count(pixels, 0, 0, 127), blue);
}

// The operator turned the calibration on, so the rig it applies is the operator's edit: one step
// of its own, whether or not the operator acted since the last step, that Ctrl+Z takes back whole
// before the operator's click before it (which it must not join), and that redo gives back.
TEST_F(PanelOverlayTest, AnAppliedRigIsAStepOfItsOwnThatCtrlZTakesBackWhole) {
    Config::ProjectSettings& project = engine_.projectSettings();
    project.scene_manager.scenes.resize(1);
    Config::EntitySettings video;
    video.uuid = Uuid::generate();
    video.type = Config::EntityType::panorama_video;
    video.typeData.panorama_video().pv = rig_settings();
    project.scene_manager.scenes[0].root_entity.children.push_back(video);
    const auto pv = [&]() -> Config::PanoramaVideoSettings& {
        return project.scene_manager.scenes[0].root_entity.children[0].typeData.panorama_video().pv;
    };
    const auto offset = [&] { return pv().typeData.panorama_video_config.camera_rig.views[1].offset.x; };
    const float rigBefore = offset();

    double t = 0;
    for (const bool keyBetween : {false, true}) {
        SCOPED_TRACE(keyBetween ? "a key between" : "no key between");
        pv().typeData.panorama_video_config.camera_rig.views[1].offset.x = rigBefore;
        engine_.undoHistory() = UndoHistory::New::create();
        UndoHistory& history = engine_.undoHistory();
        const auto frame = [&](bool acted, int32_t undos = 0, int32_t redos = 0) {
            TestUtil::undo_frame(history, project, t, acted, undos, redos);
        };
        frame(false);
        const float fogBefore = project.fog_start;
        project.fog_start = fogBefore + 1;  // the operator's click
        frame(true);
        frame(false);
        ASSERT_EQ(history.undoCount(), 1);
        if (keyBetween) frame(true);

        Result turned = hypothesis_of(pv(), {});
        turned.camera_rig.views[1].offset.x = rigBefore + 0.25f;
        setHypothesis(turned);
        service.impl().applyHypothesis(pv());
        ASSERT_EQ(offset(), rigBefore + 0.25f);
        frame(false);
        frame(false);
        EXPECT_EQ(history.undoCount(), 2) << "the applied rig is no step of its own";

        frame(true, 1);
        EXPECT_EQ(offset(), rigBefore) << "Ctrl+Z did not take the applied rig back";
        EXPECT_EQ(project.fog_start, fogBefore + 1) << "Ctrl+Z took the click back with the rig";
        frame(true, 1);
        EXPECT_EQ(project.fog_start, fogBefore) << "the second Ctrl+Z did not take the click back";
        frame(true, 0, 1);
        frame(true, 0, 1);
        EXPECT_EQ(project.fog_start, fogBefore + 1) << "the click was not redone";
        EXPECT_EQ(offset(), rigBefore + 0.25f) << "the rig was not redone";
        engine_.undoHistory() = UndoHistory();
    }
}

TEST_F(PanelOverlayTest, PanelAppliesShowsStepsAndInspects) {
    settings.auto_calibration.auto_apply_hypothesis = false;
    Result result = hypothesis_of(settings, {ray_pair(1, 2, Ray{Vec3{0, 0, 0}, Vec3{0, 0, -1}},
                                                      Ray{Vec3{0.1f, 0, 0}, Vec3{-0.02f, 0, -1}}, Vec4{1, 1, 0, 1})});
    result.camera_rig.views[1].rotation = Rotation::fromQuaternion(quat_from_angle_axis(0.3f, Vec3{0, 1, 0}));
    AutoCalibrationSolver::Observation o;
    o.camera_a = 1;
    o.camera_b = 2;
    o.point_a = Vec2{100, 100};
    o.point_b = Vec2{200, 120};
    o.size_a = o.size_b = Vec2i{1920, 1080};
    result.observations = {o};
    const Quat q2 = quat_from_angle_axis(0.25f, Vec3{0, 1, 0});
    result.trace = {step({{1, quat_identity()}, {2, q2}, {3, quat_identity()}, {4, quat_identity()}}, {1, 2}, 4.5),
                    step({{1, quat_identity()}, {2, quat_identity()}, {3, quat_identity()}, {4, quat_identity()}},
                         {1, 2, 3, 4}, 0.5)};

    const char* title = "Continuous Calibration (Active)###_continuous_calibration";
    ImGuiHarness gui;
    gui.setWindowSize(ImVec2(800, 1400));
    const auto body = [&] { service.drawGui(settings); };
    gui.frame(body);
    gui.activate(ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {title}), body);
    gui.frame(body);
    EXPECT_TRUE(TestUtil::drawn("Continuous Calibration (Active)")) << TestUtil::all_drawn();
    EXPECT_TRUE(TestUtil::drawn("Hypothesis: gathering data (0/12000)")) << TestUtil::all_drawn();
    // Without a hypothesis the apply button does nothing.
    const Config::CameraRigSettings before = settings.typeData.panorama_video_config.camera_rig;
    gui.activate(ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {title, "Apply Calibration Hypothesis"}), body);
    EXPECT_EQ(settings.typeData.panorama_video_config.camera_rig, before);

    setHypothesis(result);
    service.impl().traceStep = 1;
    gui.frame(body);
    EXPECT_TRUE(TestUtil::drawn("Hypothesis Quality: calculating")) << TestUtil::all_drawn();
    gui.activate(ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {title, "Apply Calibration Hypothesis"}), body);
    EXPECT_EQ(settings.typeData.panorama_video_config.camera_rig, result.camera_rig);
    EXPECT_TRUE(service.impl().hypothesis.hasValue()) << "the manual apply changes nothing else";
    EXPECT_EQ(saves, 0);

    // Options and Advanced: the solver's steps.
    gui.activate(ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {title, "Options##_auto_calibration"}), body);
    gui.activate(ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {title, "Options##_auto_calibration", "Advanced"}),
                 body);
    gui.frame(body);
    EXPECT_TRUE(TestUtil::drawn("Result:")) << TestUtil::all_drawn();
    EXPECT_TRUE(TestUtil::drawn("Error: 0.500000")) << TestUtil::all_drawn();
    EXPECT_TRUE(TestUtil::drawn("Observation count: 0"));
    const std::optional<ImVec2> value = TestUtil::drawn_alone_at("1");  // the step's field
    ASSERT_TRUE(value.has_value()) << TestUtil::all_drawn();
    gui.typeIntoField(ImVec2(value->x + 4, TestUtil::drawn_row_y("Step")), "0", body);
    EXPECT_EQ(service.impl().traceStep, 0);
    const Config::CameraRigSettings& rig = settings.typeData.panorama_video_config.camera_rig;
    EXPECT_LT(AutoCalibrationTest::quat_angle_deg(AutoCalibrationTest::quat_of(rig.views[1].rotation),
                                                  {q2.w, q2.x, q2.y, q2.z}),
              0.01);
    // Cameras 3 and 4 took no part in step 0: turned half a turn about y.
    for (size_t i : {size_t(2), size_t(3)}) {
        const AutoCalibrationTest::D4 turned = AutoCalibrationTest::quat_of(rig.views[i].rotation);
        EXPECT_LT(AutoCalibrationTest::quat_angle_deg(turned, {0, 0, 1, 0}), 0.01);
    }
    gui.frame(body);
    EXPECT_TRUE(TestUtil::drawn("Error: 4.500000")) << TestUtil::all_drawn();

    // Inspect opens its window.
    gui.activate(ImGuiHarness::idInWindow(ImGuiHarness::kWindowName,
                                          {title, "Options##_auto_calibration", "Advanced", "Inspect"}),
                 body);
    gui.frame(body);
    EXPECT_TRUE(TestUtil::drawn("Selected Camera")) << TestUtil::all_drawn();

    // "Active" off: the section goes at once.
    gui.frame(body);
    settings.auto_calibration.active = false;
    gui.frame(body);
    EXPECT_FALSE(TestUtil::drawn("Continuous Calibration")) << TestUtil::all_drawn();
}

}  // namespace
}  // namespace Mirn
