// The desktop camera's angle rules, axes, projection and the base camera's ray through a pixel.

#include <gtest/gtest.h>

#include <cmath>

#include "camera/camera.h"
#include "camera/camera_fps.h"
#include "math/mat4.h"
#include "math/vec_ops.h"

namespace Mirn {
namespace {

TEST(DesktopCameraMath, PitchIsClampedAndYawWrappedKeepingItsSign) {
    // Pitch stops 0.01 rad short of a quarter turn on either side, so the view never points
    // straight up or down.
    const struct {
        float in, pitch, yaw;
    } rows[] = {{0.5f, 0.5f, 0.5f}, {2.0f, 1.5607964f, 2.0f}, {-2.0f, -1.5607964f, -2.0f},
                {7.0f, 1.5607964f, 7.0f - 6.2831855f}, {-7.0f, -1.5607964f, -7.0f + 6.2831855f}};
    for (const auto& r : rows) {
        EXPECT_FLOAT_EQ(clamp_camera_pitch(r.in), r.pitch) << r.in;
        // A yaw of 7 loses one full turn and gives about 0.717, and -7 gives about -0.717 rather
        // than a positive equivalent.
        EXPECT_NEAR(wrap_camera_yaw(r.in), r.yaw, 1e-5) << r.in;
    }
}

TEST(DesktopCameraMath, AxesTurnWithYawAndPitch) {
    CameraAxes a = camera_axes(0, 0);
    EXPECT_NEAR(a.forward.z, -1, 1e-6);
    EXPECT_NEAR(a.right.x, 1, 1e-6);
    EXPECT_NEAR(a.up.y, 1, 1e-6);
    a = camera_axes(1.5707963f, 0);  // a quarter turn left: looking along -x
    EXPECT_NEAR(a.forward.x, -1, 1e-6);
    EXPECT_NEAR(a.right.z, -1, 1e-6);
    a = camera_axes(0, 0.5f);  // up
    EXPECT_NEAR(a.forward.y, std::sin(0.5f), 1e-6);
    // Up must tilt with the pitch: a fixed +y would give sin(0.5), about 0.479, here.
    EXPECT_NEAR(dot(a.up, a.forward), 0, 1e-6);
}

TEST(DesktopCameraMath, ProjectionHasReversedDepthAndNoFarPlane) {
    const Mat4 p = desktop_camera_projection(90, 200, 100);
    // The 90 degrees span the width: 1 / tan(45°) is 1 for x, and the 2:1 aspect doubles the y
    // scale.
    EXPECT_FLOAT_EQ(p[0], 1.0f);
    EXPECT_FLOAT_EQ(p[5], 2.0f);
    // With p[15] at 0 this makes clip w equal to -z, the divisor in the depth below.
    EXPECT_FLOAT_EQ(p[11], -1.0f);
    EXPECT_FLOAT_EQ(p[14], 0.001f);
    EXPECT_FLOAT_EQ(p[15], 0.0f);
    // Depth: 1 at the near plane, towards 0 far away.
    auto depth = [&](float z) { return p[14] / -z; };
    EXPECT_FLOAT_EQ(depth(-0.001f), 1.0f);
    EXPECT_LT(depth(-1000.0f), 1e-5f);
}

TEST(DesktopCameraMath, ASingularViewGivesTheUnitZRay) {
    const Ray r = ray_through_pixel(Mat4{}, Vec2{50, 50}, Vec2{100, 100}, Vec2{0, 0});
    // The fallback ray points along +z, opposite to the forward axis at zero angles.
    EXPECT_NEAR(r.origin.z, -1, 1e-6);
    EXPECT_NEAR(r.direction.z, 1, 1e-6);
    EXPECT_NEAR(r.direction.x, 0, 1e-6);
}

}  // namespace
}  // namespace Mirn
