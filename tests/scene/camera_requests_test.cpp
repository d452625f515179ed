// Camera requests: writes become requests applied at the render loop's fixed points, reads return
// what was published, the field of view is clamped and may go to the application settings, and
// the HMD offset composes within one frame.

#include <gtest/gtest.h>

#include <limits>

#include "generated_settings/mirn_settings.h"
#include "math/mat4.h"
#include "scene/camera_requests.h"
#include "scene/scene_fixture.h"

namespace Mirn {
namespace {

// A desktop camera with first-person (0) and orbit (1) state, as the requests see it.
class FakeDesktopCamera final : public DesktopCameraControl {
public:
    // The mode picks the pair: 0 uses yaw and pitch, any other value uses theta and phi. One angle
    // request therefore lands in different fields depending on the mode the camera is in when it
    // is applied.
    Vec2 getModeAngles() const override { return mode == 0 ? Vec2{state.yaw, state.pitch} : Vec2{state.theta, state.phi}; }
    void setModeAngles(Vec2 a) override {
        if (mode == 0) {
            state.yaw = a.x;
            state.pitch = a.y;
        } else {
            state.theta = a.x;
            state.phi = a.y;
        }
    }
    float getFov() const override { return mode == 0 ? state.fov : state.orbit_fov; }
    // The conditional yields a reference to the chosen field, so the assignment writes straight
    // into the state. The other mode's field of view keeps its value.
    void setFov(float f) override { (mode == 0 ? state.fov : state.orbit_fov) = f; }
    // The focus point is a Vec2 whose second component holds z. Orbit mode therefore returns
    // focus_point.y as z and a constant 0 as y.
    Vec3 getModePair() const override {
        return mode == 0 ? state.position : Vec3{state.focus_point.x, 0, state.focus_point.y};
    }
    void setPosition(Vec3 p) override {
        if (mode == 0) {
            state.position = p;
        } else {
            // The height is dropped here: {1, 2, 3} is stored as {1, 3}.
            state.focus_point = Vec2{p.x, p.z};
        }
    }
    int32_t getMode() const override { return mode; }
    void setMode(int32_t m) override { mode = m; }
    Config::CameraState getCameraState() const override { return state; }
    // The mode is kept outside the state, so replacing the whole state does not switch between
    // first-person and orbit.
    void setCameraState(const Config::CameraState& s) override { state = s; }

    int32_t mode = 0;
    Config::CameraState state;
};

// The starting values matter to the tests: factor 1, tracking mode 0 and identity matrices are
// what a camera shows when no request has reached it.
class FakeHmdCamera final : public HmdCameraControl {
public:
    void setFovFactor(float f) override { fovFactor = f; }
    void setTrackingMode(uint8_t m) override { trackingMode = m; }
    Mat4 getHeadPose() const override { return pose; }
    Mat4 getTransform() const override { return transform; }
    float fovFactor = 1;
    uint8_t trackingMode = 0;
    Mat4 pose = mat4_identity();
    Mat4 transform = mat4_identity();
};

// Changes only the three translation elements of an identity matrix, so two translations with
// different offsets never compare equal.
Mat4 translation(float x, float y, float z) {
    Mat4 m = mat4_identity();
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

class CameraRequestsTest : public TestUtil::EngineFixture {
protected:
    CameraRequests& requests() { return engine_.cameraRequests(); }
    Config::MirnSettingsWindow& window() { return engine_.settings().window; }
    // The engine does not know this camera. Requests reach it only when a test passes it to
    // applyToDesktopCamera, which lets each test choose the moment of application.
    FakeDesktopCamera desktop_;
};

TEST_F(CameraRequestsTest, AReadAfterAWriteSeesTheRequestUntilTheLoopPublishes) {
    requests().setFieldOfView(75);
    // The getter answers with the pending 75 although the camera still holds its default of 100,
    // so a caller can read back what it has just written.
    EXPECT_EQ(requests().getFieldOfView(), 75);
    EXPECT_EQ(desktop_.state.fov, 100);  // not applied yet
    requests().applyToDesktopCamera(desktop_);
    EXPECT_EQ(desktop_.state.fov, 75);
    EXPECT_EQ(requests().getFieldOfView(), 75);
    desktop_.state.fov = 60;  // the user zooms
    // Nothing is pending now, so this call only publishes the camera's value. Had the 75 stayed
    // pending, it would overwrite the user's 60.
    requests().applyToDesktopCamera(desktop_);
    EXPECT_EQ(requests().getFieldOfView(), 60);  // a request is applied once
}

TEST_F(CameraRequestsTest, FieldOfViewRequestsAreClamped) {
    struct Case {
        float asked;
        float applied;
    };
    // The accepted range is 1 to 360, both ends included. Zero and negative values rise to 1, 1000
    // and infinity fall to 360, and 90 passes unchanged. The row with 360 comes last because the
    // check after the loop relies on the value it leaves behind.
    for (const Case& c : std::initializer_list<Case>{{0.0f, 1.0f}, {-50.0f, 1.0f}, {1000.0f, 360.0f},
                                                     {std::numeric_limits<float>::infinity(), 360.0f},
                                                     {90.0f, 90.0f}, {360.0f, 360.0f}}) {
        SCOPED_TRACE(c.asked);
        requests().setFieldOfView(c.asked);
        requests().applyToDesktopCamera(desktop_);
        EXPECT_EQ(desktop_.state.fov, c.applied);
    }
    // NaN compares false with every bound, so it has no place in the range. The request is dropped
    // and the camera keeps the 360 from the last row.
    requests().setFieldOfView(std::numeric_limits<float>::quiet_NaN());  // ignored
    requests().applyToDesktopCamera(desktop_);
    EXPECT_EQ(desktop_.state.fov, 360.0f);
}

TEST_F(CameraRequestsTest, SeparateProjectionsTakeTheFieldOfViewIntoTheSettings) {
    struct Case {
        Config::SeparateProjectionLayout layout;
        bool toSettings;
    };
    for (const Case& c : std::initializer_list<Case>{{Config::SeparateProjectionLayout::horizontal, true},
                                                     {Config::SeparateProjectionLayout::vertical, true},
                                                     {Config::SeparateProjectionLayout::custom, false}}) {
        SCOPED_TRACE(static_cast<int>(c.layout));
        // Both settings and the camera are reset in every pass, since the pass before wrote 55
        // into one of them. The three different start values (100, 70, 90) show where the request
        // went.
        window().rendering_mode = Config::RenderingMode::separate_projections;
        window().per_monitor_projection_layout = c.layout;
        window().separate_projection_horizontal_fov_deg = 100;
        window().separate_projection_vertical_fov_deg = 70;
        desktop_.state.fov = 90;
        requests().setFieldOfView(55);
        requests().applyToDesktopCamera(desktop_);
        if (c.toSettings) {
            // The layout decides which setting receives the value: the vertical layout writes the
            // vertical field of view, the horizontal one the horizontal.
            const float setting = c.layout == Config::SeparateProjectionLayout::vertical
                                      ? window().separate_projection_vertical_fov_deg
                                      : window().separate_projection_horizontal_fov_deg;
            EXPECT_EQ(setting, 55);
            EXPECT_EQ(desktop_.state.fov, 90);  // the camera's own is left alone
            EXPECT_EQ(requests().getFieldOfView(), 55);
            // The published state differs from the camera's own here: it reports the 55 from the
            // settings while desktop_.state.fov is still 90.
            EXPECT_EQ(requests().getCameraState().fov, 55);
        } else {
            EXPECT_EQ(desktop_.state.fov, 55);
            EXPECT_EQ(window().separate_projection_horizontal_fov_deg, 100);
        }
    }
}

TEST_F(CameraRequestsTest, PositionAnglesModeAndWholeState) {
    // In orbit mode a position moves the focus point to its x and z; y reads back 0.
    desktop_.mode = 1;
    // Position and angles are pending together and a single apply carries out both; a request of
    // one kind does not replace one of another.
    requests().setPosition(Vec3{1, 2, 3});
    requests().setYawPitch(0.5f, -0.25f);
    requests().applyToDesktopCamera(desktop_);
    EXPECT_EQ(desktop_.state.focus_point, (Vec2{1, 3}));
    // After the apply the getter returns what the camera reports, not what was asked, so the
    // requested height of 2 is gone.
    EXPECT_EQ(requests().getPosition(), (Vec3{1, 0, 3}));
    EXPECT_EQ(desktop_.state.theta, 0.5f);
    EXPECT_EQ(requests().getYawPitch(), (Vec2{0.5f, -0.25f}));
    requests().setCameraMode(0);
    // From here on the camera is in first-person mode, so the position and field of view requested
    // below concern state.position and state.fov instead of the orbit fields.
    requests().applyToDesktopCamera(desktop_);
    EXPECT_EQ(desktop_.mode, 0);
    EXPECT_EQ(requests().getCameraMode(), 0);
    // A whole state requested with single values wins over them.
    Config::CameraState state;
    state.position = Vec3{7, 7, 7};
    state.fov = 33;
    requests().setPosition(Vec3{1, 1, 1});
    requests().setFieldOfView(80);
    requests().setCameraState(state);
    requests().applyToDesktopCamera(desktop_);
    // The single requests asked for {1, 1, 1} and 80. Finding {7, 7, 7} and 33 shows that neither
    // was applied on top of the state.
    EXPECT_EQ(desktop_.state.position, (Vec3{7, 7, 7}));
    EXPECT_EQ(desktop_.state.fov, 33);
    EXPECT_EQ(requests().getCameraState().position, (Vec3{7, 7, 7}));
}

TEST_F(CameraRequestsTest, HmdRequestsWaitForAnHmdCamera) {
    // Until an HMD camera has been applied, both getters answer with identity rather than failing.
    EXPECT_EQ(requests().getCameraMatrix(), mat4_identity());
    EXPECT_EQ(requests().getHmdPose(), mat4_identity());
    requests().requestHmdFlag(3);
    requests().requestHmdValue(0.5f);
    FakeHmdCamera hmd;
    hmd.transform = translation(1, 2, 3);
    hmd.pose = translation(0, 1.7f, 0);
    requests().apply(&hmd);
    EXPECT_EQ(hmd.trackingMode, 3);
    EXPECT_EQ(hmd.fovFactor, 0.5f);
    EXPECT_EQ(requests().getCameraMatrix(), hmd.transform);
    EXPECT_EQ(requests().getHmdPose(), hmd.pose);
    // A camera that is not an HMD camera drops the requests and publishes nothing.
    requests().requestHmdFlag(9);
    // The pending 9 is consumed here without effect. If it waited for the next HMD camera, `later`
    // would end with tracking mode 9 instead of 0.
    requests().apply(nullptr);
    FakeHmdCamera later;
    requests().apply(&later);
    EXPECT_EQ(later.trackingMode, 0);
    EXPECT_EQ(requests().getCameraMatrix(), mat4_identity());  // published from `later`
}

TEST_F(CameraRequestsTest, TheHmdOffsetComposesWithinAFrame) {
    const Mat4 m1 = translation(1, 0, 0);
    // This rotation and the translation along x do not commute, so the expected matrix tells one
    // order of multiplication from the other.
    const Mat4 m2 = mat4_from_quat(Quat{0.70710678f, 0, 0.70710678f, 0});
    // Starts from a fresh identity offset, so the first setHmdOffset leaves just m1 and the second
    // is combined with it.
    frame();
    requests().setHmdOffset(m1);
    requests().setHmdOffset(m2);
    // The newer offset goes on the left of the one already there: m2 times m1.
    const Mat4 expected = mat4_mul(m2, m1);
    // The quaternion is given in rounded decimals, so the elements are compared with a tolerance.
    // The reset below can be compared exactly.
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(requests().getHmdOffset().m[i], expected.m[i], 1e-6f) << i;
    frame();  // the engine's frame begins with an identity offset
    EXPECT_EQ(requests().getHmdOffset(), mat4_identity());
    EXPECT_EQ(requests().getHmdDevice(), nullptr);
}

}  // namespace
}  // namespace Mirn
