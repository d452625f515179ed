// The Oculus camera through the program's runtime loader (LIBOVR_DLL_DIR) and the tests' Oculus
// runtime (ovr_runtime/), in a real (hidden) window with the render thread's GL state, supervised
// as the render thread does: both eyes are drawn into the runtime's swap chain and submitted frame
// after frame (the runtime checks the layer and reads the texture back), a lost display makes the
// camera lost and it is reopened frame by frame, a headset taken off gets no frames, and the
// runtime's quit and recentre flags change nothing.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "camera/hmd/camera_oculus.h"
#include "camera/hmd/hmd_camera_fixture.h"
#include "camera/hmd/hmd_supervisor.h"
#include "camera/hmd/hmd_view.h"
#include "camera/hmd/oculus_runtime.h"
#include "camera/hmd/ovr_runtime/test_ovr_runtime.h"
#include "common/scene_events.h"
#include "config/log_capture.h"
#include "engine/engine.h"
#include "generated_settings/mirn_settings.h"
#include "gui/imgui_harness.h"
#include "math/mat4.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "services/fault_handler.h"

namespace Mirn {
namespace {

constexpr float kYaw = 0.35f;  // the runtime's head turns this far to the left

class OculusCamera : public TestUtil::HmdCameraTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // The test holds the runtime too: its report outlives the program's loads and unloads.
        runtime_ = dlopen(MIRN_TEST_OVR_DIR "/libOVRRT64_1.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(runtime_, nullptr) << dlerror();
        command_ = reinterpret_cast<MirnTestOvrCommandFn>(dlsym(runtime_, "mirn_test_ovr_command"));
        reportFn_ = reinterpret_cast<MirnTestOvrReportFn>(dlsym(runtime_, "mirn_test_ovr_report"));
        auto reset = reinterpret_cast<MirnTestOvrResetFn>(dlsym(runtime_, "mirn_test_ovr_reset"));
        ASSERT_TRUE(command_ && reportFn_ && reset);
        reset();
        setenv("LIBOVR_DLL_DIR", MIRN_TEST_OVR_DIR, 1);
        openEngine(Config::HmdSelection::oculus, "oculus");
        ASSERT_TRUE(oculus_runtime_initialize());
    }
    void TearDown() override {
        supervisor_.reset();
        oculus_runtime_shutdown();
        closeEngine();
        unsetenv("LIBOVR_DLL_DIR");
        if (runtime_ != nullptr) {
            EXPECT_EQ(report().sessionsAlive, 0);
            EXPECT_EQ(report().swapChainsAlive, 0);
            dlclose(runtime_);
        }
    }

    MirnTestOvrReport report() {
        MirnTestOvrReport r{};
        reportFn_(&r);
        return r;
    }
    CameraOculus* camera() { return dynamic_cast<CameraOculus*>(supervisor().camera()); }

    void* runtime_ = nullptr;
    MirnTestOvrCommandFn command_ = nullptr;
    MirnTestOvrReportFn reportFn_ = nullptr;
};

TEST_F(OculusCamera, BothEyesReachTheSwapChainFrameAfterFrame) {
    TestUtil::LogCapture log;
    supervisor().open();
    ASSERT_NE(camera(), nullptr) << log.dump();
    EXPECT_EQ(supervisor().kind(), HmdKind::oculus);
    for (int i = 0; i < 6; ++i) frame();
    const MirnTestOvrReport r = report();
    EXPECT_EQ(r.errors, 0) << r.lastError;
    EXPECT_EQ(r.requestedMinorVersion, 64);
    EXPECT_EQ(r.sessionsCreated, 1);
    // Frames 0..5 ended, each waited for first (the next wait comes at the end of a frame).
    EXPECT_EQ(r.framesEnded, 6);
    EXPECT_EQ(r.lastFrameIndex, 5);
    EXPECT_EQ(r.framesWaited, 7);
    // One texture for both eyes side by side, at the runtime's recommended sizes.
    EXPECT_EQ(r.textureSize[0], 160);
    EXPECT_EQ(r.textureSize[1], 60);
    // Every pixel written; each eye shows the clear colour.
    EXPECT_EQ(r.uncovered, 0);
    for (int eye = 0; eye < 2; ++eye) {
        EXPECT_NEAR(r.centre[eye][0], 51, 2) << "eye " << eye;
        EXPECT_NEAR(r.centre[eye][1], 102, 2) << "eye " << eye;
        EXPECT_NEAR(r.centre[eye][2], 153, 2) << "eye " << eye;
    }
    EXPECT_EQ(r.recenters, 1);  // once, at the first update
    EXPECT_EQ(r.perfStatsResets, 1);
    EXPECT_FALSE(camera()->isLost());
    EXPECT_FALSE(camera()->isExitRequested());
    EXPECT_FALSE(faultActive(kFaultHmdMissing));
    EXPECT_FALSE(faultActive(kFaultHmdInactive));
    EXPECT_TRUE(log.has("Oculus headset opened: Mirn Test Rift", "info")) << log.dump();
    EXPECT_FALSE(log.has("Could not open")) << log.dump();
}

// Where the eyes see from: with a fixed position only the head's turn and the eye offsets count,
// without eye separation both eyes see from the point between them. The head pose is the right
// eye's (the last rendered).
TEST_F(OculusCamera, EyePositionsFollowTheSettings) {
    const float c = std::cos(kYaw), s = std::sin(kYaw);
    struct Case {
        bool fixedPosition, eyeSeparation;
        Vec3 rightEye;
    };
    const Case cases[] = {
        {true, false, Vec3{0, 0, 0}},
        {true, true, Vec3{0.032f, 0, 0}},
        {false, false, Vec3{0.1f, 1.6f, 0.2f}},
        {false, true, Vec3{0.1f + 0.032f * c, 1.6f, 0.2f - 0.032f * s}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.fixedPosition ? "fixed" : "tracked") + (k.eyeSeparation ? ", separated" : ""));
        supervisor_.reset();
        engine_.settings().window.hmd_fixed_position = k.fixedPosition;
        engine_.settings().window.oculus_use_eye_separation = k.eyeSeparation;
        supervisor().open();
        ASSERT_NE(camera(), nullptr);
        frame();
        const Mat4 head = camera()->getHeadPose();
        EXPECT_NEAR(head[12], k.rightEye.x, 1e-4f);
        EXPECT_NEAR(head[13], k.rightEye.y, 1e-4f);
        EXPECT_NEAR(head[14], k.rightEye.z, 1e-4f);
        EXPECT_NEAR(head[0], c, 1e-4f);
        EXPECT_NEAR(head[8], s, 1e-4f);
    }
    EXPECT_EQ(report().errors, 0) << report().lastError;
}

// The plug-ins' head offset moves the whole head for that frame; the head pose carries none.
TEST_F(OculusCamera, HeadOffsetMovesTheView) {
    supervisor().open();
    ASSERT_NE(camera(), nullptr);
    frame();
    engine_.cameraRequests().beginFrame();
    engine_.cameraRequests().setHmdOffset(mat4_translation(Vec3{0, 0, 5}));
    frame();
    EXPECT_NEAR(camera()->Camera::getTransform()[14], 5.0f, 1e-4f);
    EXPECT_NEAR(camera()->getHeadPose()[14], 0.0f, 1e-4f);
}

// A lost display fails the frame calls: the camera is lost in that frame, replaced at the next
// check and tried again every frame until the runtime takes a connection; no fault 0 meanwhile.
TEST_F(OculusCamera, LostDisplayIsReopenedFrameByFrame) {
    TestUtil::LogCapture log;
    supervisor().open();
    ASSERT_NE(camera(), nullptr);
    for (int i = 0; i < 3; ++i) frame();
    command_(1);
    frame();
    ASSERT_NE(camera(), nullptr);
    EXPECT_TRUE(camera()->isLost());
    EXPECT_TRUE(log.has("Oculus Rift disconnected", "error")) << log.dump();
    const int32_t attempts = report().connectAttempts;
    frame();  // replaced: the runtime refuses (1)
    EXPECT_EQ(camera(), nullptr);
    EXPECT_EQ(report().connectAttempts, attempts + 1);
    EXPECT_EQ(report().sessionsAlive, 0);
    frame();  // refused again (2)
    EXPECT_EQ(camera(), nullptr);
    EXPECT_TRUE(log.has("Failed to connect to Oculus Rift: (-3000) Mirn test runtime: headset not connected", "warn"))
        << log.dump();
    EXPECT_FALSE(faultActive(kFaultHmdMissing));
    frame();  // taken, and this frame renders at once
    ASSERT_NE(camera(), nullptr);
    EXPECT_FALSE(camera()->isLost());
    for (int i = 0; i < 2; ++i) frame();
    const MirnTestOvrReport r = report();
    EXPECT_EQ(r.errors, 0) << r.lastError;
    EXPECT_EQ(r.sessionsCreated, 2);
    EXPECT_EQ(r.framesEnded, 3 + 3);
    EXPECT_EQ(r.lastFrameIndex, 2);  // the new session counts its frames from 0
    EXPECT_EQ(r.recenters, 2);
    EXPECT_EQ(r.uncovered, 0);
}

// The runtime's should-quit and should-recenter flags are not acted on: the camera keeps
// rendering and re-centres only when the "reset view" event asks.
TEST_F(OculusCamera, QuitAndRecenterFlagsChangeNothingButResetViewRecentres) {
    supervisor().open();
    ASSERT_NE(camera(), nullptr);
    frame();
    command_(4);
    command_(5);
    for (int i = 0; i < 3; ++i) frame();
    ASSERT_NE(camera(), nullptr);
    EXPECT_FALSE(camera()->isExitRequested());
    EXPECT_FALSE(camera()->isLost());
    EXPECT_EQ(report().framesEnded, 4);
    EXPECT_EQ(report().recenters, 1);
    SceneEvents& events = engine_.sceneManager().getActiveSceneEvents();
    events.raise(0);
    events.endFrame();  // visible to the next frame's updates
    frame();
    EXPECT_EQ(report().recenters, 2);
    EXPECT_EQ(report().errors, 0) << report().lastError;
}

// A headset taken off gets no frames (the frame index stays) and raises fault 1 every frame;
// with `hmd_draw_while_inactive` the frames go on; worn again, the fault goes.
TEST_F(OculusCamera, HeadsetTakenOffGetsNoFrames) {
    supervisor().open();
    ASSERT_NE(camera(), nullptr);
    frame();
    command_(2);
    for (int i = 0; i < 3; ++i) {
        frame();
        EXPECT_TRUE(faultActive(kFaultHmdInactive));
    }
    EXPECT_EQ(report().framesEnded, 1);
    engine_.settings().window.hmd_draw_while_inactive = true;
    frame();
    EXPECT_EQ(report().framesEnded, 2);
    EXPECT_EQ(report().lastFrameIndex, 1);
    EXPECT_TRUE(faultActive(kFaultHmdInactive));
    command_(3);
    frame();
    EXPECT_FALSE(faultActive(kFaultHmdInactive));
    EXPECT_FALSE(camera()->isLost());
    EXPECT_EQ(report().errors, 0) << report().lastError;
}

// A swap-chain texture that cannot be read or a refused commit skips the frame but keeps the
// camera: the next frame submits the same frame index.
TEST_F(OculusCamera, SkippedFramesKeepTheirIndex) {
    TestUtil::LogCapture log;
    supervisor().open();
    ASSERT_NE(camera(), nullptr);
    frame();
    struct Case {
        int32_t command;
        const char* warning;
    };
    const Case cases[] = {
        {6, "Failed to get texture swap chain: (-6002) Mirn test runtime: swap chain busy"},
        {7, "Failed to commit texture swap chain: (-6002) Mirn test runtime: commit refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        const MirnTestOvrReport before = report();
        command_(c.command);
        frame();
        EXPECT_TRUE(log.has(c.warning, "warn")) << log.dump();
        EXPECT_FALSE(camera()->isLost());
        EXPECT_EQ(report().framesEnded, before.framesEnded);
        frame();
        EXPECT_EQ(report().framesEnded, before.framesEnded + 1);
        EXPECT_EQ(report().lastFrameIndex, before.lastFrameIndex + 1);
    }
    EXPECT_EQ(report().errors, 0) << report().lastError;
}

// A field-of-view request magnifies the picture, but the runtime is still told the eyes' own
// fields of view (it refuses any other).
TEST_F(OculusCamera, FieldOfViewRequestKeepsTheLayersFov) {
    supervisor().open();
    ASSERT_NE(camera(), nullptr);
    frame();
    engine_.cameraRequests().beginFrame();
    engine_.cameraRequests().requestHmdValue(0.5f);
    frame();
    frame();
    EXPECT_EQ(report().framesEnded, 3);
    EXPECT_EQ(report().errors, 0) << report().lastError;
}

// The statistics are read only while the panel's "Oculus Stats" node is open; its "Reset" starts
// the runtime's statistics again and clears the histories.
TEST_F(OculusCamera, PanelShowsTheRuntimesStatistics) {
    supervisor().open();
    ASSERT_NE(camera(), nullptr);
    frame();
    EXPECT_EQ(camera()->statistics().appDroppedFrames, 0);
    TestUtil::ImGuiHarness gui;
    auto body = [this] { camera()->drawGui(); };
    gui.frame(body);
    EXPECT_FALSE(camera()->statistics().visible);
    gui.activate(TestUtil::ImGuiHarness::idInWindow(TestUtil::ImGuiHarness::kWindowName, {"Oculus Stats"}), body);
    gui.frame(body);
    ASSERT_TRUE(camera()->statistics().visible);
    frame();
    const OculusStatistics& s = camera()->statistics();
    EXPECT_EQ(s.appDroppedFrames, 3);
    EXPECT_EQ(s.compositorDroppedFrames, 1);
    ASSERT_EQ(s.appMotionToPhotonLatency.count, OculusStatistics::kHistory);
    EXPECT_NEAR(s.appMotionToPhotonLatency.last(), 15.0f, 1e-3f);
    EXPECT_NEAR(s.appCpuTime.last(), 4.0f, 1e-3f);
    EXPECT_NEAR(s.appGpuTime.last(), 5.0f, 1e-3f);
    EXPECT_NEAR(s.headroom.last(), (1.0f - 0.009f / 0.0111111f) * 100.0f, 1e-2f);
    EXPECT_NEAR(s.compositorGpuTime.last(), 1.5f, 1e-3f);
    gui.activate(TestUtil::ImGuiHarness::idInWindow(TestUtil::ImGuiHarness::kWindowName, {"Oculus Stats", "Reset"}),
                 body);
    EXPECT_EQ(report().perfStatsResets, 2);
    EXPECT_EQ(s.appCpuTime.last(), 0.0f);
    EXPECT_EQ(s.appCpuTime.count, OculusStatistics::kHistory);
}

// Without a started runtime the factory finds no headset, silently.
TEST_F(OculusCamera, NoRuntimeNoCameraNoMessage) {
    oculus_runtime_shutdown();
    TestUtil::LogCapture log;
    EXPECT_EQ(CameraOculus::create(&engine_), nullptr);
    EXPECT_FALSE(log.has("Oculus")) << log.dump();
    EXPECT_EQ(report().connectAttempts, 0);
}

// The eye projection: reversed depth with no far plane (1 at the near plane, 0 at infinity) and
// each edge tangent on the edge of clip space.
TEST(HmdProjection, ReversedDepthAndTheEdgesOfTheView) {
    const Mat4 p = hmd_projection(1.1f, 0.9f, 1.0f, 0.5f, 0.1f);
    auto clip = [&p](Vec3 v) {
        const float x = p[0] * v.x + p[4] * v.y + p[8] * v.z + p[12];
        const float y = p[1] * v.x + p[5] * v.y + p[9] * v.z + p[13];
        const float z = p[2] * v.x + p[6] * v.y + p[10] * v.z + p[14];
        const float w = p[3] * v.x + p[7] * v.y + p[11] * v.z + p[15];
        return Vec3{x / w, y / w, z / w};
    };
    EXPECT_NEAR(clip(Vec3{0, 0, -0.1f}).z, 1.0f, 1e-6f);
    EXPECT_NEAR(clip(Vec3{0, 0, -1e7f}).z, 0.0f, 1e-6f);
    EXPECT_NEAR(clip(Vec3{-1.1f, 0, -1}).x, -1.0f, 1e-6f);
    EXPECT_NEAR(clip(Vec3{0.9f, 0, -1}).x, 1.0f, 1e-6f);
    EXPECT_NEAR(clip(Vec3{0, 2.0f, -2}).y, 1.0f, 1e-6f);
    EXPECT_NEAR(clip(Vec3{0, -1.0f, -2}).y, -1.0f, 1e-6f);
}

}  // namespace
}  // namespace Mirn
