// The OpenVR headset's logic that needs no runtime: controller navigation of the world, the
// magic window's view and corner marking, the controllers' state as the program and the joystick
// slots see it, and the front-facing camera's stream against a stand-in of the runtime's
// tracked-camera interface (with requests that outlive the camera).

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "camera/hmd/hmd_controller_state.h"
#include "camera/hmd/magic_window.h"
#include "camera/hmd/openvr_front_facing_camera.h"
#include "camera/hmd/openvr_navigation.h"
#include "engine/engine.h"
#include "engine/engine_config.h"
#include "math/mat4.h"
#include "math/quat.h"
#include "math/vec_ops.h"
#include "scene/camera_requests.h"
#include "scene/open_vr_front_camera.h"
#include "services/sdl_manager.h"
#include "support/test_support.h"
#include "utils/thread.h"

namespace Mirn {
namespace {

Vec3 apply(const Mat4& m, Vec3 p) { return mat4_transform_point(m, p); }

void expect_near(Vec3 a, Vec3 b, float tolerance = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// ---- navigation ---------------------------------------------------------------------------------

TEST(OpenVrNavigation, BothTriggersApartToTwiceTheDistanceScaleTheWorldByTwoAboutTheMidpoint) {
    OpenVrNavigation nav;
    nav.setPose(OpenVrHand::left, mat4_translation(Vec3{-0.2f, 1, 0}));
    nav.setPose(OpenVrHand::right, mat4_translation(Vec3{0.2f, 1, 0}));
    nav.pressTrigger(OpenVrHand::left);
    nav.pressTrigger(OpenVrHand::right);
    nav.evaluate();
    EXPECT_EQ(nav.mode(), NavigationMode::bothGrab);
    nav.setPose(OpenVrHand::left, mat4_translation(Vec3{-0.4f, 1, 0}));
    nav.setPose(OpenVrHand::right, mat4_translation(Vec3{0.4f, 1, 0}));
    const Mat4 n = nav.evaluate();
    expect_near(apply(n, Vec3{0, 1, 0}), Vec3{0, 1, 0});  // the midpoint stays
    expect_near(apply(n, Vec3{1, 1, 0}), Vec3{2, 1, 0});
    expect_near(apply(n, Vec3{0, 2, 0}), Vec3{0, 3, 0});
    // Letting go keeps the world where it is.
    nav.releaseTrigger(OpenVrHand::left);
    nav.releaseTrigger(OpenVrHand::right);
    expect_near(apply(nav.evaluate(), Vec3{1, 1, 0}), Vec3{2, 1, 0});
    EXPECT_EQ(nav.mode(), NavigationMode::idle);
}

TEST(OpenVrNavigation, GrabFollowsTheHandDragItsPositionAndGesturesAddUp) {
    OpenVrNavigation nav;
    nav.setPose(OpenVrHand::right, mat4_translation(Vec3{0, 1, 0}));
    nav.pressTrigger(OpenVrHand::right);
    nav.evaluate();
    // A quarter turn of the hand about its own position turns the world about it.
    nav.setPose(OpenVrHand::right, mat4_mul(mat4_translation(Vec3{0, 1, 0}), mat4_from_quat(quat_from_angle_axis(1.5707964f, Vec3{0, 1, 0}))));
    expect_near(apply(nav.evaluate(), Vec3{1, 1, 0}), Vec3{0, 1, -1});
    EXPECT_EQ(nav.mode(), NavigationMode::rightGrab);
    nav.releaseTrigger(OpenVrHand::right);
    nav.evaluate();
    // Then a touchpad drag moves the turned world by the hand's movement, orientation ignored.
    nav.setPose(OpenVrHand::left, mat4_from_quat(quat_from_angle_axis(0.7f, Vec3{1, 0, 0})));
    nav.pressTouchpad(OpenVrHand::left);
    nav.evaluate();
    nav.setPose(OpenVrHand::left, mat4_translation(Vec3{0, 0, 2}));
    expect_near(apply(nav.evaluate(), Vec3{1, 1, 0}), Vec3{0, 1, 1});
    EXPECT_EQ(nav.mode(), NavigationMode::leftDrag);
    // The application menu puts the world back; the gesture's mode stays.
    nav.reset();
    EXPECT_EQ(nav.transform(), mat4_identity());
    EXPECT_EQ(nav.mode(), NavigationMode::leftDrag);
}

TEST(OpenVrNavigation, SecondHandJoiningAGestureStartsFromTheWorldAsItIs) {
    OpenVrNavigation nav;
    nav.setPose(OpenVrHand::left, mat4_translation(Vec3{-0.5f, 0, 0}));
    nav.setPose(OpenVrHand::right, mat4_translation(Vec3{0.5f, 0, 0}));
    nav.pressTouchpad(OpenVrHand::left);
    nav.evaluate();
    nav.setPose(OpenVrHand::left, mat4_translation(Vec3{-0.5f, 0, 1}));
    expect_near(apply(nav.evaluate(), Vec3{}), Vec3{0, 0, 1});
    nav.pressTouchpad(OpenVrHand::right);
    expect_near(apply(nav.evaluate(), Vec3{}), Vec3{0, 0, 1});  // no jump when the second hand joins
    EXPECT_EQ(nav.mode(), NavigationMode::bothDrag);
    nav.setPose(OpenVrHand::left, mat4_translation(Vec3{-0.5f, 1, 1}));
    nav.setPose(OpenVrHand::right, mat4_translation(Vec3{0.5f, 1, 0}));
    expect_near(apply(nav.evaluate(), Vec3{}), Vec3{0, 1, 1});  // the midpoint moved by (0, 1, 0)
}

// ---- magic window -------------------------------------------------------------------------------

TEST(MagicWindow, TheScreensCornersFillTheView) {
    const MagicWindowCorners corners{Vec3{-1, -0.5f, 0}, Vec3{1, -0.5f, 0}, Vec3{-1, 0.5f, 0}};
    const Vec3 eye{0.3f, 0.1f, 2};
    const MagicWindowView view = magic_window_view(corners, eye, false);
    auto ndc = [&view](Vec3 p) {
        const Mat4& m = view.viewProjection;
        const float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
        return Vec3{(m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12]) / w, (m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13]) / w,
                    (m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]) / w};
    };
    const Vec3 ll = ndc(corners.lowerLeft), lr = ndc(corners.lowerRight), ul = ndc(corners.upperLeft);
    EXPECT_NEAR(ll.x, -1, 1e-4f);
    EXPECT_NEAR(ll.y, -1, 1e-4f);
    EXPECT_NEAR(lr.x, 1, 1e-4f);
    EXPECT_NEAR(ul.y, 1, 1e-4f);
    // Reversed depth like every view of the program: nearer points are deeper (greater wins).
    EXPECT_GT(ndc(Vec3{0, 0, 1}).z, ndc(Vec3{0, 0, -5}).z);
    EXPECT_GT(ndc(Vec3{0, 0, -5}).z, 0.0f);
    expect_near(Vec3{view.transform[12], view.transform[13], view.transform[14]}, eye);
    // With the screen as origin the scene is placed at the screen: its origin at the screen's
    // centre (these screen axes are the world's, so only the centre moves it).
    const MagicWindowCorners shifted{Vec3{1, 1.5f, -3}, Vec3{3, 1.5f, -3}, Vec3{1, 2.5f, -3}};
    const Vec3 shiftedEye{2.3f, 2.1f, -1};
    const MagicWindowView origin = magic_window_view(shifted, shiftedEye, true);
    const MagicWindowView plain = magic_window_view(shifted, shiftedEye, false);
    for (const Vec3 p : {Vec3{0, 0, 0}, Vec3{0.5f, 0.2f, -1}}) {
        const Mat4 a = mat4_mul(origin.viewProjection, mat4_translation(p));
        const Mat4 b = mat4_mul(plain.viewProjection, mat4_translation(p + Vec3{2, 2, -3}));
        for (int i = 12; i < 16; ++i) EXPECT_NEAR(a[i], b[i], 1e-4f);
    }
}

TEST(MagicWindow, CornerTextAndTrackerEye) {
    EXPECT_EQ(magic_window_corner_text(Vec3{1, -0.5f, 12.25f}), "1.000, -0.500, 12.250");
    EXPECT_EQ(magic_window_corner_text(Vec3{}), "0.000, 0.000, 0.000");
    // The eye sits 0.128 m along the tracker's x and 0.07 m down its y, in the tracker's axes.
    const Mat4 turned = mat4_mul(mat4_translation(Vec3{1, 2, 3}), mat4_from_quat(quat_from_angle_axis(1.5707964f, Vec3{0, 0, 1})));
    expect_near(magic_window_tracker_eye(turned), Vec3{1.07f, 2.128f, 3});
}

TEST(MagicWindow, CornerMarkingCancelsRestoresAndFixes) {
    MagicWindowCorners corners{Vec3{1, 1, 1}, Vec3{2, 2, 2}, Vec3{3, 3, 3}};
    CornerCalibration calibration;
    calibration.pressButton(1, corners);
    EXPECT_EQ(calibration.mode(), 1);
    calibration.track(Vec3{9, 9, 9}, corners);
    EXPECT_EQ(corners.lowerLeft, (Vec3{9, 9, 9}));
    calibration.pressButton(1, corners);  // the same button again: cancelled, corner restored
    EXPECT_EQ(calibration.mode(), 0);
    EXPECT_EQ(corners.lowerLeft, (Vec3{1, 1, 1}));
    calibration.pressButton(2, corners);
    calibration.track(Vec3{7, 7, 7}, corners);
    calibration.pressButton(3, corners);  // another button: the first marking is cancelled
    EXPECT_EQ(corners.lowerRight, (Vec3{2, 2, 2}));
    EXPECT_EQ(calibration.mode(), 3);
    calibration.release(Vec3{5, 6, 7}, corners);
    EXPECT_EQ(corners.upperLeft, (Vec3{5, 6, 7}));
    EXPECT_EQ(calibration.mode(), 0);
    calibration.release(Vec3{0, 0, 0}, corners);  // no marking: nothing moves
    EXPECT_EQ(corners.upperLeft, (Vec3{5, 6, 7}));
}

// ---- controller state --------------------------------------------------------------------------

OpenVrTrackedDevicePose tracked_pose(Vec3 position) {
    OpenVrTrackedDevicePose pose;
    pose.deviceIsConnected = pose.poseIsValid = true;
    pose.trackingResult = kOpenVrTrackingRunningOk;
    for (int r = 0; r < 3; ++r) pose.deviceToAbsoluteTracking.m[r][r] = 1;
    pose.deviceToAbsoluteTracking.m[0][3] = position.x;
    pose.deviceToAbsoluteTracking.m[1][3] = position.y;
    pose.deviceToAbsoluteTracking.m[2][3] = position.z;
    return pose;
}

TEST(HmdControllerState, RuntimeRecordsBecomeTheProgramsStateAndJoystick) {
    OpenVrControllerState runtime;
    runtime.packetNum = 77;
    runtime.buttonPressed = (uint64_t{1} << 33) | (uint64_t{1} << 1);  // trigger (axis 1), application menu
    runtime.buttonTouched = uint64_t{1} << 32;                          // touchpad (axis 0)
    runtime.axis[0] = {0.25f, -0.5f};
    runtime.axis[1] = {0.9f, 0};
    runtime.axis[2] = {0.7f, 0.7f};  // an axis the runtime types as none
    const int32_t types[5] = {1, 3, 0, 0, 0};
    const HmdControllerInputState s = hmd_controller_input_state(true, runtime, tracked_pose(Vec3{1, 2, 3}), types);
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.packetNumber, 77u);
    EXPECT_TRUE(s.pressed[1]);
    EXPECT_TRUE(s.pressed[10]);
    EXPECT_TRUE(s.touched[9]);
    EXPECT_FALSE(s.pressed[0]);
    EXPECT_FLOAT_EQ(s.axes[0].y, -0.5f);
    EXPECT_EQ(s.axes[1].type, 3);
    EXPECT_FLOAT_EQ(s.axes[2].x, 0.0f);
    EXPECT_FLOAT_EQ(s.pose[12], 1.0f);
    EXPECT_FLOAT_EQ(s.pose[14], 3.0f);

    const JoystickState j = hmd_controller_joystick(s, true, Vec3{0, 2, 0});
    EXPECT_EQ(j.index, kHmdControllerRightSlot);
    EXPECT_EQ(j.name, "HMD Controller Right");
    EXPECT_EQ(j.axisCount, 10);
    EXPECT_FLOAT_EQ(j.axes[0], 0.25f);
    EXPECT_FLOAT_EQ(j.axes[2], 0.9f);
    EXPECT_FLOAT_EQ(j.axes[64 + 13], 0.0f);  // y relative to the fixed head position
    EXPECT_FLOAT_EQ(j.axes[64 + 12], 1.0f);
    EXPECT_EQ(j.buttonCount, 28);
    EXPECT_TRUE(j.buttons[10]);
    EXPECT_TRUE(j.buttons[14 + 9]);

    // Not tracked (or the query failed): status 1 and nothing else, the joystick empty but named.
    for (const bool lostTracking : {true, false}) {
        OpenVrTrackedDevicePose pose = tracked_pose(Vec3{1, 2, 3});
        if (lostTracking) pose.trackingResult = 101;
        const bool callSucceeded = lostTracking;  // the other case: the runtime's query failed
        const HmdControllerInputState off = hmd_controller_input_state(callSucceeded, runtime, pose, types);
        EXPECT_EQ(off.status, 1);
        EXPECT_EQ(off.packetNumber, 0u);
        EXPECT_FALSE(off.pressed[1]);
        EXPECT_EQ(off.pose, Mat4{});
        const JoystickState none = hmd_controller_joystick(off, false, Vec3{});
        EXPECT_EQ(none.index, kHmdControllerLeftSlot);
        EXPECT_EQ(none.name, "HMD Controller Left");
        EXPECT_EQ(none.axisCount, 0);
        EXPECT_EQ(none.buttonCount, 0);
    }
}

// ---- front-facing camera ------------------------------------------------------------------------

// The runtime's tracked camera as the tests set it up.
struct TrackedCameraStandIn final : OpenVrTrackedCameraApi {
    int32_t hasError = 0;
    bool has = true;
    int32_t sizeError = 0;
    uint32_t width = 64, height = 48, bytes = 64 * 48 * 4;
    uint64_t nextStream = 5;
    int32_t acquisitions = 0, releasedServices = 0, texturesOut = 0;
    bool failTexture = false;

    int32_t hasCamera(bool* h) override {
        *h = has;
        return hasError;
    }
    int32_t frameSize(uint32_t* w, uint32_t* h, uint32_t* b) override {
        *w = width, *h = height, *b = bytes;
        return sizeError;
    }
    int32_t acquireStreamingService(uint64_t* stream) override {
        ++acquisitions;
        *stream = nextStream;
        return 0;
    }
    int32_t releaseStreamingService(uint64_t) override {
        ++releasedServices;
        return 0;
    }
    int32_t getStreamTextureGl(uint64_t, uint32_t* texture, OpenVrCameraFrameHeader* header) override {
        if (failTexture) return 300;
        ++texturesOut;
        *texture = 900;
        header->width = width;
        header->height = height;
        header->trackedDevicePose = tracked_pose(Vec3{0, 1.5f, 0});
        return 0;
    }
    int32_t releaseStreamTextureGl(uint64_t, uint32_t) override {
        --texturesOut;
        return 0;
    }
};

class FrontFacingCamera : public ::testing::Test {
protected:
    static constexpr double kRetry = 0.1;
    void SetUp() override {
        if (get_thread_role() != kThreadMain) set_thread_info("test main", kThreadMain);
        EngineConfig config;
        config.applicationName = "MirnVR";
        config.settingsFilePath = TestUtil::make_temp_dir("front_camera") + "/mirn.conf";
        config.services.cameraRequests = true;
        engine_ = Engine::New::createWith(config);
        ASSERT_TRUE(engine_);
        camera_ = OpenVrFrontFacingCamera::create(&engine_, &runtime_, kRetry);
    }
    void waitRetry() { std::this_thread::sleep_for(std::chrono::duration<double>(kRetry * 1.5)); }

    Engine engine_;
    TrackedCameraStandIn runtime_;
    std::unique_ptr<OpenVrFrontFacingCamera> camera_;
};

TEST_F(FrontFacingCamera, StreamsWhileRequestedAndStopsWithTheLastRequest) {
    camera_->update(mat4_identity());
    OpenVrFrontFacingCameraRequestApi* device = engine_.cameraRequests().getHmdDevice();
    ASSERT_NE(device, nullptr);  // registered at its first update
    auto request = device->createRequest();
    EXPECT_EQ(camera_->requestCount(), 1);
    camera_->update(mat4_identity());
    EXPECT_EQ(runtime_.acquisitions, 0);  // not before the retry interval
    EXPECT_EQ(request->getFrame().status, 1);
    waitRetry();
    // Navigated: the world was moved 1 m along x, so the camera is seen 1 m further left.
    camera_->update(mat4_translation(Vec3{1, 0, 0}));
    const OpenVrCameraFrame frame = request->getFrame();
    EXPECT_EQ(frame.status, 0);
    EXPECT_EQ(frame.glTexture, 900u);
    EXPECT_EQ(frame.width, 64);
    EXPECT_FLOAT_EQ(frame.pose[12], -1.0f);
    EXPECT_FLOAT_EQ(frame.pose[13], 1.5f);
    EXPECT_EQ(device->getPose().status, 0);
    camera_->update(mat4_identity());
    EXPECT_EQ(runtime_.texturesOut, 1);  // the last frame's texture went back to the runtime
    request.reset();
    EXPECT_EQ(camera_->requestCount(), 0);
    camera_->update(mat4_identity());
    EXPECT_FALSE(camera_->streaming());
    EXPECT_EQ(runtime_.releasedServices, 1);
    EXPECT_EQ(runtime_.texturesOut, 0);
    EXPECT_EQ(device->getPose().status, 1);
}

TEST_F(FrontFacingCamera, AcquisitionFailuresAreReportedAndRetriedAtTheInterval) {
    struct Case {
        void (*setUp)(TrackedCameraStandIn&);
        const char* text;
    };
    const Case cases[] = {
        {[](TrackedCameraStandIn& r) { r.has = false; }, "No OpenVR camera available"},
        {[](TrackedCameraStandIn& r) { r.hasError = 3; }, "Error getting camera availability from OpenVR"},
        {[](TrackedCameraStandIn& r) { r.sizeError = 113; },
         "Failed to get OpenVR camera image size (error 113). Is the camera enabled in the SteamVR settings menu?"},
        {[](TrackedCameraStandIn& r) { r.height = 0; },
         "OpenVR camera image error: illegal parameters returned (width: 64, height: 0, bufferSize: 12288"},
        {[](TrackedCameraStandIn& r) { r.nextStream = 0; },
         "Failed to acquire OpenVR camera image streaming service (got illegal handle)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        runtime_ = TrackedCameraStandIn();
        c.setUp(runtime_);
        camera_ = OpenVrFrontFacingCamera::create(&engine_, &runtime_, kRetry);
        camera_->update(mat4_identity());
        auto request = engine_.cameraRequests().getHmdDevice()->createRequest();
        waitRetry();
        camera_->update(mat4_identity());
        EXPECT_EQ(camera_->errorText(), c.text);
        EXPECT_FALSE(camera_->streaming());
        camera_->update(mat4_identity());  // the next attempt only after the interval
        EXPECT_EQ(request->getFrame().status, 1);
    }
    // A runtime too old to have tracked cameras.
    camera_ = OpenVrFrontFacingCamera::create(&engine_, nullptr, kRetry);
    camera_->update(mat4_identity());
    auto request = engine_.cameraRequests().getHmdDevice()->createRequest();
    waitRetry();
    camera_->update(mat4_identity());
    EXPECT_EQ(camera_->errorText(), "OpenVR camera API not available - SteamVR version too old?");
}

// The headset camera is re-created with its headset; a consumer's request outlives it and then
// gets no frames, and giving it back touches nothing.
TEST_F(FrontFacingCamera, RequestOutlivingItsCameraGetsNothingAndTouchesNothing) {
    camera_->update(mat4_identity());
    auto request = engine_.cameraRequests().getHmdDevice()->createRequest();
    waitRetry();
    camera_->update(mat4_identity());
    ASSERT_EQ(request->getFrame().status, 0);
    camera_.reset();
    EXPECT_EQ(engine_.cameraRequests().getHmdDevice(), nullptr);  // unregistered
    EXPECT_EQ(runtime_.releasedServices, 1);                      // the stream went with it
    EXPECT_FALSE(request->cameraAlive());
    EXPECT_EQ(request->getFrame().status, 1);
    camera_ = OpenVrFrontFacingCamera::create(&engine_, &runtime_, kRetry);
    camera_->update(mat4_identity());
    request.reset();
    EXPECT_EQ(camera_->requestCount(), 0);
}

}  // namespace
}  // namespace Mirn
