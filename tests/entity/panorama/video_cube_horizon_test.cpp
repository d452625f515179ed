// The video cube's horizon: the editor's "Horizon" section in real Dear ImGui frames ("Drag To
// Adjust", "Reset", "Bake Angles", switched off when the section closes), the update's round trip
// of the rig rotation through the drag's Euler angles, and the calibration editor with its
// field-of-view estimates.

#include "../../gui/imgui_harness.h"
#include "config/panorama_video_settings_helpers.h"
#include "entity/update_context.h"
#include "entity/panorama/horizon_drag_tool.h"
#include "entity/panorama/video_cube.h"
#include "gui/gui_parameters.h"
#include "math/quat.h"
#include "math/rotation.h"
#include "math/vec_ops.h"
#include "panorama_fixture.h"
#include "processing/calibration/horizon_calibration.h"

namespace Mirn {
namespace {

using TestUtil::frame_pictures;
using TestUtil::pictures_of;
using TestUtil::ImGuiHarness;
using TestUtil::solid_texture;
using TestUtil::StillCapture;
using TestUtil::test_stream;

class VideoCubeHorizonTest : public TestUtil::PanoramaRenderTest {
protected:
    void SetUp() override {
        TestUtil::PanoramaRenderTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        settings.streams = {test_stream(1), test_stream(2)};
        cube = VideoCube::create(&engine_, &settings, nullptr, nullptr, true);
        capture1 = std::make_unique<StillCapture>(engine_, 1, solid_texture(200, 0, 0, 64, 32));
        capture2 = std::make_unique<StillCapture>(engine_, 2, solid_texture(0, 200, 0, 64, 32));
    }
    void TearDown() override {
        cube = VideoCube();
        capture1.reset();
        capture2.reset();
        TestUtil::PanoramaRenderTest::TearDown();
    }
    Rotation& rigRotation() { return settings.typeData.panorama_video_config.camera_rig.global_rotation; }
    std::function<void()> editor() {
        return [this] { cube.drawRendererGui(&parameters, &settings, pictures_of({capture1.get(), capture2.get()}, settings)); };
    }
    static ImGuiID id(const char* name) { return ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {name}); }

    Config::PanoramaVideoSettings settings;
    VideoCube cube;
    std::unique_ptr<StillCapture> capture1, capture2;
    GuiParameters parameters;
};

TEST_F(VideoCubeHorizonTest, HorizonSectionControls) {
    ASSERT_TRUE(cube.isValid());
    ASSERT_NE(cube.horizonDragTool(), nullptr);
    ASSERT_NE(cube.horizonCalibration(), nullptr);
    ImGuiHarness gui;
    gui.setWindowSize(ImVec2(800, 2000));
    const auto body = editor();
    gui.frames(2, body);
    EXPECT_FALSE(cube.horizonDrag());

    gui.activate(id("Horizon"), body);
    parameters.viewHovered = true;
    gui.activate(ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {"Drag To Adjust", "##checkbox"}), body);
    gui.frame(body);
    EXPECT_TRUE(cube.horizonDrag());
    EXPECT_TRUE(cube.horizonDragTool()->sceneInput());

    rigRotation() = Rotation::fromEulerDegrees(Vec3{5, 6, 7});
    gui.activate(id("Reset"), body);
    EXPECT_EQ(rigRotation().kind, RotationKind::EulerDeg);
    EXPECT_TRUE(rigRotation().isIdentity());

    // "Bake Angles": the rig's quarter turn moves into the views.
    rigRotation() = Rotation::fromEulerDegrees(Vec3{0, 90, 0});
    Config::CameraRigSettingsView* view = find_stream_entry(&settings, 1);
    ASSERT_NE(view, nullptr);
    const Mat4 before = camera_view_matrix(&settings, view);
    gui.activate(id("Bake Angles"), body);
    EXPECT_TRUE(rigRotation().isIdentity());
    const Mat4 after = camera_view_matrix(&settings, find_stream_entry(&settings, 1));
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(after[i], before[i], 1e-5f) << i;

    // Closing the section switches the drag off.
    gui.activate(id("Horizon"), body);
    gui.frame(body);
    EXPECT_FALSE(cube.horizonDrag());
}

TEST_F(VideoCubeHorizonTest, UpdateKeepsTheRigRotationWhileDragIsOn) {
    SceneEvents events;
    UpdateContext context;
    context.events = &events;
    context.mouseRay = Ray{Vec3{0, 0, 0}, Vec3{0, 0, -1}};
    const Quat q = quat_from_angle_axis(0.8f, normalize(Vec3{0.2f, 1, -0.5f}));
    rigRotation() = Rotation::fromQuaternion(q);
    const Mat4 expected = rotation_matrix(rigRotation());
    // Off: the rotation is left as it is stored.
    cube.update(&context, mat4_identity(), nullptr, &settings, frame_pictures({capture1.get(), capture2.get()}, settings));
    EXPECT_EQ(rigRotation().kind, RotationKind::Quat);
    // On: it comes back as Euler degrees of the same rotation (no mouse in a test: no drag).
    cube.setHorizonDrag(true);
    for (int frame = 0; frame < 3; ++frame) {
        cube.update(&context, mat4_identity(), nullptr, &settings, frame_pictures({capture1.get(), capture2.get()}, settings));
    }
    EXPECT_EQ(rigRotation().kind, RotationKind::EulerDeg);
    const Mat4 got = rotation_matrix(rigRotation());
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i], expected[i], 1e-5f) << i;
}

TEST_F(VideoCubeHorizonTest, CalibrationEditorWithFieldOfViewEstimatesDraws) {
    ImGuiHarness gui;
    gui.setWindowSize(ImVec2(800, 2000));
    const auto body = editor();
    gui.frame(body);
    // The camera editors are the Calibration panel's rig parameters.
    const auto rigId = [](const char* name) {
        return ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {"Rig Parameters", name});
    };
    gui.activate(id("###_calibration_header"), body);
    gui.activate(ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {"Rig Parameters"}),
                 body);
    gui.activate(rigId("Camera 1"), body);
    gui.activate(rigId("Camera 2"), body);
    // Both camera nodes open, each with its lens editor and the estimates for its 64 x 32
    // picture (the values themselves: view_field_of_view_test.cpp).
    gui.frames(2, body);
    ImGuiWindow* window = ImGuiHarness::window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->StateStorage.GetInt(rigId("Camera 1"), 0) != 0);
    EXPECT_TRUE(window->StateStorage.GetInt(rigId("Camera 2"), 0) != 0);
}

}  // namespace
}  // namespace Mirn
