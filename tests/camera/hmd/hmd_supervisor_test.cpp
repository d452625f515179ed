// The render thread's headset rules with stand-in cameras of each runtime (the runtimes are not
// part of this platform): how a missing, lost, exiting or degraded camera is replaced and which
// frames raise fault 0; and the Oculus runtime that the engine starts only when it is selected.

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "camera/hmd/camera_oculus.h"
#include "camera/hmd/camera_openvr.h"
#include "camera/hmd/hmd_supervisor.h"
#include "camera/hmd/oculus_runtime.h"
#include "config/log_capture.h"
#include "engine/engine.h"
#include "engine/engine_config.h"
#include "generated_settings/mirn_settings.h"
#include "math/mat4.h"
#include "scene/camera_requests.h"
#include "services/fault_handler.h"
#include "support/test_support.h"
#include "utils/thread.h"

namespace Mirn {
namespace {

constexpr double kSupervisorRetrySeconds = 0.2;

// What a stand-in camera reports; the test changes it between frames.
struct Health {
    bool lost = false;
    bool exit = false;
    bool degraded = false;
};

// An HMD camera of no runtime in particular (the Oculus camera is only made by its factory).
class AnyHmd : public Camera, public CameraHmd {
public:
    using Camera::Camera;
    Mat4 getTransform() const override { return Camera::getTransform(); }
};

// A camera of the runtime `Base` whose health the test sets.
template <typename Base>
class StandIn final : public Base {
public:
    StandIn(Engine* engine, const Health& health) : Base(engine), health_(health) {}
    bool isExitRequested() const override { return health_.exit; }
    bool isLost() const override { return health_.lost; }
    void setFovFactor(float) override {}
    void setShowAlignmentPattern(bool) override {}
    Mat4 getHeadPose() const override { return mat4_identity(); }
    // The OpenVR camera's (not virtual elsewhere): lost counts as degraded.
    bool isDegraded() const { return health_.degraded || health_.lost; }

private:
    const Health& health_;
};

class HeadsetSupervision : public ::testing::Test {
protected:
    void SetUp() override {
        if (get_thread_role() != kThreadMain) set_thread_info("test main", kThreadMain);
        dir_ = TestUtil::make_temp_dir("hmd_supervisor");
        EngineConfig config;
        config.applicationName = "MirnVR";
        config.settingsFilePath = dir_ + "/mirn.conf";
        config.services.faultHandler = config.services.cameraRequests = true;
        engine_ = Engine::New::createWith(config);
        ASSERT_TRUE(engine_);
        engine_.connectServices();
    }

    // The runtime's factory: a stand-in while `available`, counting the attempts.
    HmdSupervisor& supervisor(Config::HmdSelection selection, bool force = false) {
        engine_.settings().window.hmd_selection = selection;
        engine_.settings().window.force_hmd_active = force;
        HmdSupervisor::Factories f;
        f.oculus = [this](Engine* e) -> std::unique_ptr<Camera> {
            ++attempts_;
            if (!available_) return nullptr;
            return std::make_unique<StandIn<AnyHmd>>(e, health_);
        };
        f.openVr = [this](Engine* e) -> std::unique_ptr<Camera> {
            ++attempts_;
            if (!available_) return nullptr;
            return std::make_unique<StandIn<CameraOpenVr>>(e, health_);
        };
        supervisor_ = std::make_unique<HmdSupervisor>(engine_, f, kSupervisorRetrySeconds);
        supervisor_->open();
        return *supervisor_;
    }
    // One frame's update and health check; true when fault 0 was raised in it.
    bool frame() {
        supervisor_->update(CameraUpdateArgs{});
        engine_.faultHandler().update();
        for (int32_t code : engine_.faultHandler().list()) {
            if (code == kFaultHmdMissing) return true;
        }
        return false;
    }
    void sleepPastRetry() { std::this_thread::sleep_for(std::chrono::duration<double>(kSupervisorRetrySeconds * 1.5)); }

    std::string dir_;
    Engine engine_;
    std::unique_ptr<HmdSupervisor> supervisor_;
    Health health_;
    bool available_ = true;
    int32_t attempts_ = 0;
};

TEST_F(HeadsetSupervision, OculusIsReplacedInTheFrameItIsLostWithoutFault) {
    HmdSupervisor& s = supervisor(Config::HmdSelection::oculus);
    ASSERT_NE(s.camera(), nullptr);
    EXPECT_EQ(s.kind(), HmdKind::oculus);
    health_.lost = true;
    available_ = false;
    EXPECT_FALSE(frame());
    EXPECT_EQ(s.camera(), nullptr);  // deleted at once, and the new attempt failed
    EXPECT_EQ(attempts_, 2);
    EXPECT_FALSE(frame());  // tried again every frame
    EXPECT_EQ(attempts_, 3);
    health_.lost = false;
    available_ = true;
    EXPECT_FALSE(frame());
    EXPECT_NE(s.camera(), nullptr);
    EXPECT_EQ(attempts_, 4);
    EXPECT_FALSE(frame());
    EXPECT_EQ(attempts_, 4);
}

TEST_F(HeadsetSupervision, OpenVrExitDeletesAtOnceAndRetriesAfterTheInterval) {
    HmdSupervisor& s = supervisor(Config::HmdSelection::open_vr);
    ASSERT_NE(s.camera(), nullptr);
    health_.exit = true;
    EXPECT_TRUE(frame());  // deleted: absent at the check
    EXPECT_EQ(s.camera(), nullptr);
    EXPECT_EQ(attempts_, 1);
    health_.exit = false;
    EXPECT_TRUE(frame());
    EXPECT_EQ(attempts_, 1);  // not before the interval
    sleepPastRetry();
    EXPECT_TRUE(frame());  // absent at the check, replaced in this frame
    EXPECT_NE(s.camera(), nullptr);
    EXPECT_EQ(attempts_, 2);
    EXPECT_FALSE(frame());
}

// Degraded rendering (dropped frames, not yet settled) raises the fault without replacing the
// camera; a lost camera is degraded too and is replaced once the interval passed.
TEST_F(HeadsetSupervision, OpenVrDegradedRaisesTheFaultLostIsReplaced) {
    HmdSupervisor& s = supervisor(Config::HmdSelection::open_vr);
    const Camera* first = s.camera();
    health_.degraded = true;
    EXPECT_TRUE(frame());
    EXPECT_EQ(s.camera(), first);
    health_.degraded = false;
    EXPECT_FALSE(frame());
    health_.lost = true;
    EXPECT_TRUE(frame());
    EXPECT_EQ(s.camera(), first);  // the timer started at start-up has not passed yet
    EXPECT_EQ(attempts_, 1);
    sleepPastRetry();
    EXPECT_TRUE(frame());  // replaced; the fault follows what the check found
    EXPECT_EQ(attempts_, 2);
    health_.lost = false;
    EXPECT_FALSE(frame());
    EXPECT_EQ(attempts_, 2);
}

// With force_hmd_active a single runtime that did not open stays expected and is retried; without
// it nothing is retried and no fault is raised.
TEST_F(HeadsetSupervision, ForcedRuntimeIsRetriedOtherwiseNot) {
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "forced" : "not forced");
        available_ = false;
        attempts_ = 0;
        TestUtil::LogCapture log;
        HmdSupervisor& s = supervisor(Config::HmdSelection::open_vr, force);
        EXPECT_EQ(log.count("Could not open OpenVR HMD", "error"), 1);
        EXPECT_EQ(s.kind(), force ? HmdKind::openVr : HmdKind::none);
        EXPECT_EQ(frame(), force);
        sleepPastRetry();
        available_ = true;
        EXPECT_EQ(frame(), force);
        EXPECT_EQ(s.camera() != nullptr, force);
        EXPECT_EQ(attempts_, force ? 2 : 1);
    }
}

TEST_F(HeadsetSupervision, AnyTriesTheRuntimesInTurnQuietly) {
    available_ = false;
    TestUtil::LogCapture log;
    HmdSupervisor& s = supervisor(Config::HmdSelection::any);
    EXPECT_EQ(s.camera(), nullptr);
    EXPECT_EQ(s.kind(), HmdKind::none);
    EXPECT_EQ(attempts_, 2);  // Oculus and OpenVR; this test's set has no OpenXR
    EXPECT_EQ(log.count("Could not open"), 0);
    EXPECT_FALSE(frame());
}

TEST_F(HeadsetSupervision, DesktopStereoOrNoneOpensNothing) {
    for (const Config::HmdSelection selection : {Config::HmdSelection::none, Config::HmdSelection::oculus}) {
        engine_.settings().window.use_3d = selection == Config::HmdSelection::oculus;
        attempts_ = 0;
        TestUtil::LogCapture log;
        HmdSupervisor& s = supervisor(selection, true);
        EXPECT_EQ(s.camera(), nullptr);
        EXPECT_EQ(s.kind(), HmdKind::none);
        EXPECT_EQ(attempts_, 0);
        EXPECT_TRUE(log.entries().empty()) << log.dump();
        EXPECT_FALSE(frame());
    }
}

// The Oculus runtime is not installed here: starting it says so in one line and the program goes
// on; the camera then finds no headset without a word of its own. (mirn_ui's end-to-end test
// selects it through the settings.)
TEST_F(HeadsetSupervision, MissingOculusRuntimeIsReportedOnce) {
    TestUtil::LogCapture log;
    EXPECT_FALSE(oculus_runtime_initialize());
    EXPECT_EQ(log.count("Oculus initialization failed (the Oculus runtime is not installed)", "info"), 1) << log.dump();
    EXPECT_FALSE(oculus_runtime_initialized());
    log.clear();
    EXPECT_EQ(CameraOculus::create(&engine_), nullptr);
    EXPECT_TRUE(log.entries().empty()) << log.dump();
    oculus_runtime_shutdown();  // harmless without a runtime
}

}  // namespace
}  // namespace Mirn
