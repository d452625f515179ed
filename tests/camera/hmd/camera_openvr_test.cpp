// The OpenVR camera through the tests' OpenVR client library (vr_runtime/, selected with
// OPENVR_API_PATH), in a real (hidden) window with the render thread's GL state, supervised as the
// render thread does: both eyes are drawn and submitted every frame (the runtime reads them back),
// the controller models load and are drawn into the eyes, the controllers reach joystick slots 14
// and 15, the front camera streams to a consumer's request, and dropped frames, a quit request and
// a disconnected headset take the supervision's paths.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <glad/gl.h>

#include <cstdlib>
#include <memory>

#include "camera/hmd/camera_openvr_headset.h"
#include "camera/hmd/hmd_camera_fixture.h"
#include "camera/hmd/hmd_controller_openvr.h"
#include "camera/hmd/hmd_supervisor.h"
#include "camera/hmd/openvr_front_facing_camera.h"
#include "camera/hmd/vr_runtime/test_vr_runtime.h"
#include "common/scene_events.h"
#include "config/log_capture.h"
#include "engine/engine.h"
#include "engine/engine_config.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "graphics/gl/global.h"
#include "graphics/window_fixture.h"
#include "gui/imgui_harness.h"
#include "scene/camera_requests.h"
#include "scene/open_vr_front_camera.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "services/fault_handler.h"
#include "services/sdl_manager.h"
#include "support/test_support.h"
#include "utils/thread.h"
#include "utils/timer.h"
#include "window/window.h"

namespace Mirn {
namespace {

using TestUtil::HmdCameraTest;

constexpr double kRetrySeconds = 0.3;  // the station waits 10 s between attempts

class OpenVrCamera : public HmdCameraTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // The program finds the library here on its first look, and the test holds the same copy.
        setenv("OPENVR_API_PATH", MIRN_TEST_VR_RUNTIME, 1);
        runtime_ = dlopen(MIRN_TEST_VR_RUNTIME, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(runtime_, nullptr) << dlerror();
        command_ = reinterpret_cast<MirnTestVrCommandFn>(dlsym(runtime_, "mirn_test_vr_command"));
        reportFn_ = reinterpret_cast<MirnTestVrReportFn>(dlsym(runtime_, "mirn_test_vr_report"));
        auto reset = reinterpret_cast<MirnTestVrResetFn>(dlsym(runtime_, "mirn_test_vr_reset"));
        ASSERT_TRUE(command_ && reportFn_ && reset);
        reset();
        retrySeconds_ = kRetrySeconds;
        openEngine(Config::HmdSelection::open_vr, "openvr", true);
    }
    void TearDown() override {
        closeEngine();
        if (runtime_ != nullptr) dlclose(runtime_);
    }

    MirnTestVrReport report() {
        MirnTestVrReport r{};
        reportFn_(&r);
        return r;
    }
    CameraOpenVrHeadset* vrCamera() { return dynamic_cast<CameraOpenVrHeadset*>(supervisor().camera()); }

    void* runtime_ = nullptr;
    MirnTestVrCommandFn command_ = nullptr;
    MirnTestVrReportFn reportFn_ = nullptr;
};

void expect_colour(const uint8_t rgba[4], int r, int g, int b, const char* what) {
    EXPECT_NEAR(rgba[0], r, 2) << what;
    EXPECT_NEAR(rgba[1], g, 2) << what;
    EXPECT_NEAR(rgba[2], b, 2) << what;
}

TEST_F(OpenVrCamera, BothEyesReachTheCompositorWithTheControllerModelsDrawn) {
    TestUtil::LogCapture log;
    supervisor().open();
    ASSERT_NE(vrCamera(), nullptr) << log.dump();
    EXPECT_EQ(supervisor().kind(), HmdKind::openVr);
    EXPECT_EQ(vrCamera()->renderingInfo(), "64 x 48 @ 90 Hz");
    EXPECT_EQ(report().trackingSpace, 1);  // standing
    // Not settled yet: degraded for the first frames, so fault 0 is raised.
    frame();
    EXPECT_TRUE(vrCamera()->isDegraded());
    EXPECT_TRUE(faultActive(kFaultHmdMissing));
    for (int i = 0; i < 9; ++i) frame();
    const MirnTestVrReport r = report();
    EXPECT_EQ(r.errors, 0) << r.lastError;
    EXPECT_EQ(r.inits, 1);
    EXPECT_EQ(r.frames, 10);
    EXPECT_EQ(r.submitted[0], 10);
    EXPECT_EQ(r.submitted[1], 10);
    EXPECT_FALSE(vrCamera()->isDegraded());
    EXPECT_FALSE(vrCamera()->isLost());
    EXPECT_FALSE(faultActive(kFaultHmdMissing));
    EXPECT_FALSE(faultActive(kFaultHmdInactive));
    // Both controllers' pieces loaded (after the runtime's "loading" answers) and drawn in magenta
    // into each eye over the clear colour.
    EXPECT_EQ(vrCamera()->controller(0)->loadState(), HmdControllerLoadState::ready);
    EXPECT_EQ(vrCamera()->controller(1)->loadState(), HmdControllerLoadState::ready);
    EXPECT_EQ(vrCamera()->controller(1)->drawnComponents(), 1);
    for (int eye = 0; eye < 2; ++eye) {
        EXPECT_EQ(r.size[eye][0], 64);
        EXPECT_EQ(r.size[eye][1], 48);
        expect_colour(r.corner[eye], 51, 102, 153, "clear colour");
        EXPECT_GT(r.magenta[eye], 30) << "eye " << eye;
    }
    // The controllers sit below the eyes and either side of the centre, so the centre is clear.
    expect_colour(r.centre[1], 51, 102, 153, "centre");

    // Without controller drawing, no magenta; with the alignment pattern, green lines cross at the
    // centre of each eye.
    engine_.settings().window.hmd_draw_controllers = false;
    frame();
    EXPECT_EQ(report().magenta[0], 0);
    EXPECT_EQ(report().magenta[1], 0);
    vrCamera()->setShowAlignmentPattern(true);
    frame();
    expect_colour(report().centre[0], 0, 255, 0, "pattern, left");
    expect_colour(report().centre[1], 0, 255, 0, "pattern, right");

    // The head pose is the right eye's: at the fixed head position's origin, moved by the eye.
    EXPECT_NEAR(vrCamera()->getHeadPose()[12], 0.032f, 1e-5f);
    EXPECT_NEAR(vrCamera()->getHeadPose()[13], 0.0f, 1e-5f);
    supervisor_.reset();
    EXPECT_EQ(report().shutdowns, 1);
    EXPECT_EQ(report().errors, 0) << report().lastError;
}

TEST_F(OpenVrCamera, ControllersBecomeJoysticksAndTheRightTriggerThePointer) {
    supervisor().open();
    ASSERT_NE(vrCamera(), nullptr);
    for (int i = 0; i < 8; ++i) frame();
    SdlManagerThreadedApi* sdl = engine_.sdlManager().threadedApi();
    ASSERT_NE(sdl, nullptr);
    JoystickState left, right;
    ASSERT_TRUE(sdl->getJoystickState(kHmdControllerLeftSlot, &left));
    ASSERT_TRUE(sdl->getJoystickState(kHmdControllerRightSlot, &right));
    EXPECT_EQ(left.name, "HMD Controller Left");
    EXPECT_EQ(right.name, "HMD Controller Right");
    EXPECT_EQ(right.axisCount, 10);
    EXPECT_FLOAT_EQ(left.axes[0], -0.5f);  // the trackpad's x
    EXPECT_FLOAT_EQ(right.axes[0], 0.5f);
    // The pose relative to the fixed head position (the headset at 1.6 m).
    EXPECT_NEAR(right.axes[64 + 12], 0.15f, 1e-5f);
    EXPECT_NEAR(right.axes[64 + 13], -0.15f, 1e-5f);
    EXPECT_FALSE(right.buttons[10]);

    PointerButtons buttons;
    Ray ray;
    command_(1);  // right trigger down
    frame();
    supervisor().overridePointer(buttons, ray);
    EXPECT_EQ(buttons.b[0], 1);
    EXPECT_EQ(buttons.b[1], 1);
    ASSERT_TRUE(sdl->getJoystickState(kHmdControllerRightSlot, &right));
    EXPECT_TRUE(right.buttons[10]);  // Axis1, the trigger
    EXPECT_FLOAT_EQ(right.axes[2], 1.0f);
    frame();
    EXPECT_EQ(vrCamera()->getPointerButtons().b[0], 0);  // pressed only in the frame of the press
    EXPECT_EQ(vrCamera()->getPointerButtons().b[1], 1);
    // The pointing ray starts at the first controller (the left one), pointing ahead.
    const Ray pointing = vrCamera()->screenPointToRay(Vec2{});
    EXPECT_NEAR(pointing.origin.x, -0.15f, 1e-5f);
    EXPECT_NEAR(pointing.direction.z, -1.0f, 1e-5f);
    command_(2);
    frame();
    EXPECT_EQ(vrCamera()->getPointerButtons().b[1], 0);
    EXPECT_EQ(report().errors, 0) << report().lastError;
}

// With `hmd_transform_world` a held trigger drags the world with the hand; the "reset view"
// shortcut re-centres the runtime's tracking; the magic window views the scene from the headset's
// own position through the marked screen.
TEST_F(OpenVrCamera, ControllersNavigateTheWorldAndTheMagicWindowTakesTheHeadsetsView) {
    engine_.settings().window.hmd_transform_world = true;
    supervisor().open();
    ASSERT_NE(vrCamera(), nullptr);
    frame();
    command_(1);  // right trigger down: grab
    frame();
    command_(10);  // the hand moves 0.1 m to the right, the world with it
    frame();
    frame();
    EXPECT_NEAR(vrCamera()->getHeadPose()[12], 0.032f - 0.1f, 1e-5f);
    command_(2);  // let go: the world stays where it was put
    frame();
    EXPECT_NEAR(vrCamera()->getHeadPose()[12], 0.032f - 0.1f, 1e-5f);

    SceneEvents& events = engine_.sceneManager().getActiveSceneEvents();
    events.raise(0);
    events.endFrame();  // seen in the next frame, as the scene's update makes it
    frame();
    EXPECT_EQ(report().recentres, 1);

    engine_.settings().window.hmd_transform_world = false;
    Config::MagicWindowSettings& window = engine_.settings().window.magic_window_settings;
    window.magic_window = true;
    window.screen_is_origin = false;
    window.lower_left_corner = Vec3{-1, 1, -2};
    window.lower_right_corner = Vec3{1, 1, -2};
    window.upper_left_corner = Vec3{-1, 2, -2};
    frame();
    // The camera's transform after the frame is the magic window's: the headset's full position
    // (no tracker), the screen's axes.
    const Mat4& t = vrCamera()->getTransform();
    EXPECT_NEAR(t[12], 0.0f, 1e-5f);
    EXPECT_NEAR(t[13], 1.6f, 1e-5f);
    EXPECT_NEAR(t[0], 1.0f, 1e-5f);
    EXPECT_NEAR(t[10], 1.0f, 1e-5f);
    EXPECT_EQ(report().errors, 0) << report().lastError;
}

// The magic window's corner marking from the camera's panel: while a corner's button is active the
// corner follows the first tracked controller; a controller button released fixes it where the
// releasing controller is.
TEST_F(OpenVrCamera, PanelMarksAMagicWindowCornerWithTheControllers) {
    Config::MagicWindowSettings& window = engine_.settings().window.magic_window_settings;
    window.magic_window = true;
    supervisor().open();
    ASSERT_NE(vrCamera(), nullptr);
    frame();
    TestUtil::ImGuiHarness gui;
    auto body = [this] { vrCamera()->drawGui(); };
    gui.frame(body);
    gui.activate(TestUtil::ImGuiHarness::idInWindow(TestUtil::ImGuiHarness::kWindowName, {"Lower left corner"}), body);
    frame();
    EXPECT_NEAR(window.lower_left_corner.x, -0.15f, 1e-5f);  // the left controller, first in the list
    EXPECT_NEAR(window.lower_left_corner.y, 1.45f, 1e-5f);
    command_(1);
    frame();
    command_(2);  // the right trigger released: the corner is fixed at the right controller
    frame();
    frame();
    EXPECT_NEAR(window.lower_left_corner.x, 0.15f, 1e-5f);
    EXPECT_NEAR(window.lower_left_corner.z, -0.5f, 1e-5f);
    EXPECT_NEAR(window.lower_right_corner.x, 0.0f, 1e-5f);
    EXPECT_EQ(report().errors, 0) << report().lastError;
}

TEST_F(OpenVrCamera, FrontCameraStreamsToARequestAndStopsWithIt) {
    supervisor().open();
    ASSERT_NE(vrCamera(), nullptr);
    frame();
    OpenVrFrontFacingCameraRequestApi* device = engine_.cameraRequests().getHmdDevice();
    ASSERT_NE(device, nullptr);
    auto request = device->createRequest();
    // The first acquisition follows the camera's 2 s retry interval.
    const Timer waited;
    while (request->getFrame().status != 0 && waited.elapsed() < 10.0) frame();
    const OpenVrCameraFrame f = request->getFrame();
    ASSERT_EQ(f.status, 0);
    EXPECT_EQ(f.width, 32);
    EXPECT_EQ(f.height, 24);
    EXPECT_NE(f.glTexture, 0u);
    EXPECT_NEAR(f.pose[13], 1.6f, 1e-5f);  // the headset's pose when the frame was taken
    const int32_t frames = report().cameraFrames;
    frame();
    frame();
    EXPECT_EQ(report().cameraFrames, frames + 2);
    EXPECT_EQ(report().cameraStreams, 1);
    request.reset();
    frame();
    EXPECT_FALSE(vrCamera()->frontFacingCamera()->streaming());
    supervisor_.reset();
    EXPECT_EQ(report().errors, 0) << report().lastError;  // the stream ended before the shutdown
}

// Dropped frames, a quit request, a pose wait that fails and a disconnected headset each take the
// supervision's path; the camera is re-created after the retry interval.
TEST_F(OpenVrCamera, HealthFollowsTheCompositorAndTheHeadset) {
    supervisor().open();
    ASSERT_NE(vrCamera(), nullptr);
    for (int i = 0; i < 6; ++i) frame();
    EXPECT_FALSE(vrCamera()->isDegraded());
    // Frames dropped in six frames in a row: degraded at once, lost after more than five; a clean
    // frame ends both counts.
    command_(3);
    frame();
    EXPECT_TRUE(vrCamera()->isDegraded());
    frame();  // the render thread checks the health before the frame is drawn
    EXPECT_TRUE(faultActive(kFaultHmdMissing));
    for (int i = 0; i < 4; ++i) frame();
    ASSERT_NE(vrCamera(), nullptr);
    EXPECT_TRUE(vrCamera()->isLost());
    command_(4);
    CameraOpenVrHeadset* before = vrCamera();
    vrCamera()->drawToScreen(engine_.sceneManager().getImDrawContext(), *engine_.sceneManager().getActiveScene(), kClear);
    EXPECT_FALSE(before->isLost());

    // A refused eye alone is not worth a line; both refused are logged with the runtime's codes.
    {
        TestUtil::LogCapture log;
        command_(11);
        frame();
        EXPECT_FALSE(log.has("EVRCompositorError")) << log.dump();
        command_(12);
        frame();
        EXPECT_EQ(log.count("EVRCompositorError: Left = 104, Right = 104", "error"), 1) << log.dump();
        command_(13);
    }

    // The headset taken off: fault 1, and nothing is rendered or submitted.
    const int32_t submitted = report().submitted[0];
    command_(7);
    frame();
    EXPECT_TRUE(faultActive(kFaultHmdInactive));
    EXPECT_EQ(report().submitted[0], submitted);
    command_(8);
    frame();
    EXPECT_FALSE(faultActive(kFaultHmdInactive));

    // The runtime asks to quit: the camera is deleted in that frame and the runtime released.
    command_(6);
    frame();
    EXPECT_EQ(supervisor().camera(), nullptr);
    EXPECT_EQ(report().shutdowns, 1);
    EXPECT_TRUE(faultActive(kFaultHmdMissing));
    const Timer waited;
    while (supervisor().camera() == nullptr && waited.elapsed() < 10.0) frame();
    ASSERT_NE(vrCamera(), nullptr);
    EXPECT_EQ(report().inits, 2);

    // A failed pose wait or a disconnected headset: lost at once, for good; replaced after the
    // interval.
    for (const int32_t command : {9, 5}) {
        SCOPED_TRACE(command == 9 ? "pose wait fails" : "headset disconnected");
        const Timer replaced;
        while ((vrCamera() == nullptr || vrCamera()->isLost()) && replaced.elapsed() < 10.0) frame();
        ASSERT_NE(vrCamera(), nullptr);
        command_(command);
        frame();
        ASSERT_NE(vrCamera(), nullptr);
        EXPECT_TRUE(vrCamera()->isLost());
        EXPECT_TRUE(vrCamera()->isDegraded());
        command_(14);
    }
    EXPECT_EQ(report().errors, 0) << report().lastError;
}

}  // namespace
}  // namespace Mirn
