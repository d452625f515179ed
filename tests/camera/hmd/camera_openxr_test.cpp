// The OpenXR camera through the real OpenXR loader and the tests' runtime (xr_runtime/), in a
// real (hidden) window with the render thread's GL state, supervised as the render thread does:
// the session starts, both eyes are drawn into the runtime's swapchains (the runtime reads them
// back), and the session's loss, stop, exit and another session's news take the life cycle's
// paths, with the supervisor's retry interval shortened so the tests stay quick.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <glad/gl.h>
#include <openxr/openxr.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "camera/hmd/camera_openxr.h"
#include "camera/hmd/hmd_camera_fixture.h"
#include "camera/hmd/hmd_supervisor.h"
#include "camera/hmd/xr_runtime/test_xr_runtime.h"
#include "common/scene_events.h"
#include "config/log_capture.h"
#include "engine/engine.h"
#include "engine/engine_config.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "graphics/gl/global.h"
#include "graphics/window_fixture.h"
#include "gui/imgui_harness.h"
#include "math/mat4.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "services/fault_handler.h"
#include "support/gl_test_context.h"
#include "support/test_support.h"
#include "utils/thread.h"
#include "window/window.h"

namespace Mirn {
namespace {

// The station waits 10 s between attempts. The tests wait less, yet long enough that the frames
// before a loss (slow on a loaded machine) still fall inside the interval and the camera is seen lost.
constexpr double kXrRetrySeconds = 1.5;

class OpenXrCamera : public TestUtil::HmdCameraTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // The test holds the runtime too: its report outlives the loader's loads and unloads.
        runtime_ = dlopen(MIRN_TEST_XR_RUNTIME, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(runtime_, nullptr) << dlerror();
        command_ = reinterpret_cast<MirnTestXrCommandFn>(dlsym(runtime_, "mirn_test_xr_command"));
        reportFn_ = reinterpret_cast<MirnTestXrReportFn>(dlsym(runtime_, "mirn_test_xr_report"));
        auto reset = reinterpret_cast<MirnTestXrResetFn>(dlsym(runtime_, "mirn_test_xr_reset"));
        ASSERT_TRUE(command_ && reportFn_ && reset);
        reset();
        setenv("XR_RUNTIME_JSON", MIRN_TEST_XR_MANIFEST, 1);
        unsetenv("MIRN_TEST_XR_VIEWS");
        unsetenv("MIRN_TEST_XR_NO_OPENGL");
        retrySeconds_ = kXrRetrySeconds;
        openEngine(Config::HmdSelection::open_xr, "openxr");
    }
    void TearDown() override {
        closeEngine();
        unsetenv("XR_RUNTIME_JSON");
        unsetenv("MIRN_TEST_XR_VIEWS");
        unsetenv("MIRN_TEST_XR_NO_OPENGL");
        if (runtime_ != nullptr) dlclose(runtime_);
    }

    MirnTestXrReport report() {
        MirnTestXrReport r{};
        reportFn_(&r);
        return r;
    }
    CameraOpenXr* xrCamera() { return dynamic_cast<CameraOpenXr*>(supervisor().camera()); }

    void* runtime_ = nullptr;
    MirnTestXrCommandFn command_ = nullptr;
    MirnTestXrReportFn reportFn_ = nullptr;
};

TEST_F(OpenXrCamera, SessionStartsAndBothEyesReachTheRuntimesSwapchains) {
    TestUtil::LogCapture log;
    supervisor().open();
    ASSERT_NE(xrCamera(), nullptr) << log.dump();
    EXPECT_EQ(supervisor().kind(), HmdKind::openXr);
    EXPECT_NE(xrCamera()->runtimeText().find("OpenXR Runtime Name: Mirn test runtime"), std::string::npos);
    // Each view reports its own sizes.
    EXPECT_NE(xrCamera()->viewConfigurationText().find("Recommended 80x60"), std::string::npos);
    EXPECT_NE(xrCamera()->viewConfigurationText().find("Recommended 96x72"), std::string::npos);
    for (int i = 0; i < 6; ++i) frame();
    const MirnTestXrReport r = report();
    EXPECT_EQ(r.errors, 0) << r.lastError;
    EXPECT_EQ(r.sessionsCreated, 1);
    EXPECT_EQ(r.sessionsBegun, 1);
    EXPECT_EQ(r.framesEnded, 6);
    EXPECT_EQ(r.framesWithLayer, 6);
    // Each eye at its own size, drawn with the clear colour over the runtime's magenta.
    EXPECT_EQ(r.imageSize[0][0], 80);
    EXPECT_EQ(r.imageSize[0][1], 60);
    EXPECT_EQ(r.imageSize[1][0], 96);
    EXPECT_EQ(r.imageSize[1][1], 72);
    for (int eye = 0; eye < 2; ++eye) {
        EXPECT_NEAR(r.centre[eye][0], 51, 2) << "eye " << eye;
        EXPECT_NEAR(r.centre[eye][1], 102, 2) << "eye " << eye;
        EXPECT_NEAR(r.centre[eye][2], 153, 2) << "eye " << eye;
    }
    EXPECT_FALSE(xrCamera()->isLost());
    // Worn and shown (FOCUSED): neither fault.
    EXPECT_FALSE(faultActive(kFaultHmdMissing));
    EXPECT_FALSE(faultActive(kFaultHmdInactive));
    // Re-centred at the first frame: upright at the head, both eyes from their midpoint (fixed
    // position, no eye separation), facing where the head faced.
    const Mat4 head = xrCamera()->getHeadPose();
    EXPECT_NEAR(head[12], 0.0f, 1e-4f);
    EXPECT_NEAR(head[13], 0.0f, 1e-4f);
    EXPECT_NEAR(head[14], 0.0f, 1e-4f);
    EXPECT_NEAR(head[0], 1.0f, 1e-4f);
    EXPECT_NEAR(head[10], 1.0f, 1e-4f);
    EXPECT_TRUE(log.has("OpenXR session started", "info")) << log.dump();
}

// The runtime loses the session or stops it: the camera becomes lost at that update, fault 0 is
// raised in every frame without a working camera, and once the retry interval has passed since
// the camera was made a new camera opens a new session that renders again.
TEST_F(OpenXrCamera, LostOrStoppedSessionIsReplacedAfterTheRetryInterval) {
    for (const int32_t command : {1, 2}) {
        SCOPED_TRACE(command == 1 ? "session lost" : "session stopped");
        supervisor_.reset();
        report();
        const Timer sinceOpened;  // the retry interval runs from the camera's creation
        supervisor().open();
        ASSERT_NE(xrCamera(), nullptr);
        for (int i = 0; i < 3; ++i) frame();
        const MirnTestXrReport before = report();
        command_(command);
        frame();
        const Timer waited;
        ASSERT_NE(xrCamera(), nullptr);
        EXPECT_TRUE(xrCamera()->isLost());
        EXPECT_TRUE(faultActive(kFaultHmdMissing));
        // A lost camera neither begins nor ends frames any more.
        frame();
        EXPECT_EQ(report().framesEnded, before.framesEnded);
        EXPECT_EQ(report().sessionsCreated, before.sessionsCreated);
        while (report().sessionsCreated == before.sessionsCreated && waited.elapsed() < 10.0) frame();
        EXPECT_GE(sinceOpened.elapsed(), kXrRetrySeconds);
        ASSERT_NE(xrCamera(), nullptr);
        for (int i = 0; i < 3; ++i) frame();
        EXPECT_FALSE(xrCamera()->isLost());
        EXPECT_FALSE(faultActive(kFaultHmdMissing));
        const MirnTestXrReport after = report();
        EXPECT_EQ(after.sessionsCreated, before.sessionsCreated + 1);
        EXPECT_EQ(after.sessionsBegun, before.sessionsBegun + 1);
        EXPECT_GE(after.framesWithLayer, before.framesWithLayer + 2);
        EXPECT_EQ(after.errors, 0) << after.lastError;
    }
}

TEST_F(OpenXrCamera, EventForAnotherSessionIsLoggedAndIgnored) {
    TestUtil::LogCapture log;
    supervisor().open();
    ASSERT_NE(xrCamera(), nullptr);
    frame();
    command_(3);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_FALSE(xrCamera()->isLost());
    EXPECT_FALSE(xrCamera()->isExitRequested());
    EXPECT_EQ(report().framesWithLayer, 4);
    EXPECT_TRUE(log.has("for another session ignored", "warn")) << log.dump();
}

TEST_F(OpenXrCamera, ExitRequestDeletesTheCameraAndRetriesLater) {
    supervisor().open();
    ASSERT_NE(xrCamera(), nullptr);
    frame();
    command_(4);  // STOPPING, then EXITING once the session ended
    frame();
    EXPECT_TRUE(supervisor().camera() == nullptr || xrCamera()->isLost());
    frame();
    EXPECT_EQ(supervisor().camera(), nullptr);
    EXPECT_TRUE(faultActive(kFaultHmdMissing));
    const Timer waited;
    while (supervisor().camera() == nullptr && waited.elapsed() < 10.0) frame();
    EXPECT_NE(supervisor().camera(), nullptr);
    EXPECT_EQ(report().sessionsCreated, 2);
}

// What a runtime that cannot serve the camera gives: no camera, its reason and the factory's
// line; the render thread's line because OpenXR was the one runtime asked for.
TEST_F(OpenXrCamera, RuntimeThatCannotServeYieldsNoCamera) {
    struct Case {
        const char* variable;
        const char* value;
        const char* reason;
    };
    // The runtime without the OpenGL binding comes last: the loader keeps the extension list of
    // a runtime it loaded for an enumeration until an instance is made or refused.
    const Case cases[] = {
        {"MIRN_TEST_XR_VIEWS", "3", "Connected HMD does not have 2 views"},
        {"MIRN_TEST_XR_VIEWS", "1", "Connected HMD does not have 2 views"},
        {"XR_RUNTIME_JSON", "/nonexistent/runtime.json", "Failed to enumerate number of extension properties [XR_ERROR_"},
        {"MIRN_TEST_XR_NO_OPENGL", "1", "The current OpenXR runtime does not support the current graphics binding"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
        setenv(c.variable, c.value, 1);
        TestUtil::LogCapture log;
        supervisor_.reset();
        supervisor().open();
        EXPECT_EQ(supervisor().camera(), nullptr);
        EXPECT_EQ(supervisor().kind(), HmdKind::none);
        EXPECT_EQ(log.count(c.reason, "error"), 1) << log.dump();
        EXPECT_EQ(log.count("Failed to init OpenXR", "error"), 1) << log.dump();
        EXPECT_EQ(log.count("Could not open OpenXR HMD", "error"), 1) << log.dump();
        unsetenv(c.variable);
        setenv("XR_RUNTIME_JSON", MIRN_TEST_XR_MANIFEST, 1);
    }
    EXPECT_EQ(report().sessionsCreated, 0);
    // The refused instance lets the loader forget that runtime's extension list.
    supervisor_.reset();
    TestUtil::LogCapture quiet;
    supervisor().open();
}

// With force_hmd_active a missing OpenXR headset stays expected: fault 0 every frame, a new
// attempt after each retry interval, and the camera once the runtime is there.
TEST_F(OpenXrCamera, ForcedHeadsetIsRetriedUntilTheRuntimeAppears) {
    engine_.settings().window.force_hmd_active = true;
    setenv("XR_RUNTIME_JSON", "/nonexistent/runtime.json", 1);
    TestUtil::LogCapture log;
    supervisor().open();
    EXPECT_EQ(supervisor().kind(), HmdKind::openXr);
    EXPECT_EQ(supervisor().camera(), nullptr);
    frame();
    EXPECT_TRUE(faultActive(kFaultHmdMissing));
    EXPECT_EQ(log.count("Failed to init OpenXR"), 1);  // not retried before the interval
    setenv("XR_RUNTIME_JSON", MIRN_TEST_XR_MANIFEST, 1);
    const Timer waited;
    while (supervisor().camera() == nullptr && waited.elapsed() < 10.0) {
        frame();
        if (supervisor().camera() == nullptr) {
            EXPECT_TRUE(faultActive(kFaultHmdMissing));
        }
    }
    ASSERT_NE(supervisor().camera(), nullptr);
    frame();
    frame();
    EXPECT_FALSE(faultActive(kFaultHmdMissing));
    EXPECT_GE(report().framesWithLayer, 1);
}

// Re-centring: the world's forward follows the head's yaw at the first rendered frame and again
// after the "reset view" event, not in between.
TEST_F(OpenXrCamera, ResetViewRecentresAtTheNextRenderedFrame) {
    supervisor().open();
    ASSERT_NE(xrCamera(), nullptr);
    frame();
    EXPECT_NEAR(xrCamera()->getHeadPose()[0], 1.0f, 1e-4f);  // facing the play space's forward
    command_(5);                                              // the head turns 0.5 rad left
    frame();
    const Mat4 turned = xrCamera()->getHeadPose();
    EXPECT_NEAR(turned[0], std::cos(0.5f), 1e-4f);
    EXPECT_NEAR(turned[8], std::sin(0.5f), 1e-4f);  // the back axis swings to +x
    SceneEvents& events = engine_.sceneManager().getActiveSceneEvents();
    events.raise(0);
    events.endFrame();  // visible to the next frame's updates
    frame();
    EXPECT_NEAR(xrCamera()->getHeadPose()[0], 1.0f, 1e-4f);
    EXPECT_NEAR(xrCamera()->getHeadPose()[8], 0.0f, 1e-4f);
    EXPECT_EQ(report().errors, 0) << report().lastError;
}

// Frames without an active scene still end, without views, so the runtime's next wait goes on.
TEST_F(OpenXrCamera, FramesWithoutASceneEndWithoutViews) {
    supervisor().open();
    ASSERT_NE(xrCamera(), nullptr);
    frame();
    withScene_ = false;
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(report().framesEnded, 4);
    EXPECT_EQ(report().framesWithLayer, 1);
    withScene_ = true;
    frame();
    EXPECT_EQ(report().framesWithLayer, 2);
    EXPECT_EQ(report().errors, 0) << report().lastError;
}

// The reset-view event re-centres at the next rendered frame; the plug-ins' offset moves the
// whole head for that frame only, and an alignment-pattern request reaches the camera.
TEST_F(OpenXrCamera, RequestsReachTheCamera) {
    supervisor().open();
    ASSERT_NE(xrCamera(), nullptr);
    frame();
    engine_.cameraRequests().beginFrame();
    engine_.cameraRequests().setHmdOffset(mat4_translation(Vec3{0, 0, 5}));
    frame();
    EXPECT_NEAR(xrCamera()->Camera::getTransform()[14], 5.0f, 1e-4f);
    EXPECT_NEAR(xrCamera()->getHeadPose()[14], 0.0f, 1e-4f);  // the head pose carries no offset
    EXPECT_EQ(report().layerSpace, XR_REFERENCE_SPACE_TYPE_LOCAL);
    engine_.cameraRequests().beginFrame();
    engine_.cameraRequests().requestHmdFlag(1);
    frame();
    EXPECT_NEAR(xrCamera()->Camera::getTransform()[14], 0.0f, 1e-4f);
    EXPECT_EQ(report().layerSpace, XR_REFERENCE_SPACE_TYPE_VIEW);
    // The pattern is drawn head-locked in the view space instead of the scene; the runtime takes
    // that layer too.
    frame();
    EXPECT_EQ(report().errors, 0) << report().lastError;
    EXPECT_EQ(report().framesWithLayer, 4);
    EXPECT_NEAR(report().centre[0][2], 153, 2);
}

// The camera's panel: the calibration cross switched on there is what the next frame submits
// (head-locked, in the view space); the runtime's texts are shown.
TEST_F(OpenXrCamera, PanelSwitchesTheCalibrationCross) {
    supervisor().open();
    ASSERT_NE(xrCamera(), nullptr);
    frame();
    EXPECT_EQ(report().layerSpace, XR_REFERENCE_SPACE_TYPE_LOCAL);
    TestUtil::ImGuiHarness gui;
    auto body = [this] { xrCamera()->drawGui(); };
    gui.frame(body);
    gui.activate(TestUtil::ImGuiHarness::idInWindow(TestUtil::ImGuiHarness::kWindowName, {"Show Calibration Cross"}),
                 body);
    frame();
    EXPECT_EQ(report().layerSpace, XR_REFERENCE_SPACE_TYPE_VIEW);
    EXPECT_EQ(report().errors, 0) << report().lastError;
}

}  // namespace
}  // namespace Mirn
