#include "math/view_projection.h"

#include <gtest/gtest.h>

#include <cmath>

#include "math/mat4.h"
#include "math/quat.h"

namespace Mirn {
namespace {

constexpr float kPi = 3.14159265f;

TEST(ViewProjection, PointsProjectThroughThePolynomialLens) {
    // Identity poses, k = (1, 0, 0, 0, 0), 200 x 100 (aspect 2). A point 45 degrees right of the
    // axis lands at radius pi/4: u = (pi/4 / 2) x 0.5 + 0.5.
    struct Case {
        const char* what;
        Vec3 point;
        float maxTheta;
        CropWindow crop;
        float threshold;
        bool visible;
        float u, v;
    };
    const float u45 = (kPi / 4 / 2) * 0.5f + 0.5f;
    const Case cases[] = {
        {"45 degrees right", {1, 0, -1}, kPi / 2, {}, 0.0f, true, u45, 0.5f},
        {"45 degrees up", {0, 1, -1}, kPi / 2, {}, 0.0f, true, 0.5f, kPi / 4 * 0.5f + 0.5f},
        {"on the axis", {0, 0, -5}, kPi / 2, {}, 0.0f, true, 0.5f, 0.5f},
        {"beyond the lens angle", {1, 0, -1}, kPi / 8, {}, 0.0f, false, u45, 0.5f},
        {"behind the camera", {0, 0.1f, 3}, kPi / 2, {}, 0.0f, false, 0.5f, 0.0f},
        {"cropped away on the right", {1, 0, -1}, kPi / 2, {0, 0.4f, 0, 0}, 0.0f, false, u45, 0.5f},
        {"near the edge with a threshold", {1, 0, -1}, kPi / 2, {}, 0.7f, false, u45, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Vec3 point = c.point;
        LensModel lens;
        lens.max_theta = c.maxTheta;
        const ViewProjection p = transform_between_views({}, quat_identity(), lens, c.crop, c.threshold, 200, 100,
                                                         point, {}, quat_identity());
        EXPECT_EQ(p.visible, c.visible);
        if (std::string(c.what) != "behind the camera") {
            EXPECT_NEAR(p.x / 2.0f, c.u, 1e-4f);
            EXPECT_NEAR(1.0f - p.y, c.v, 1e-4f);
            EXPECT_NEAR(p.px, c.u * 200, 1e-2f);
            EXPECT_NEAR(p.py, (1 - c.v) * 100, 1e-2f);
        }
        EXPECT_EQ(point, c.point);  // identity poses leave the point as it was
    }
}

TEST(ViewProjection, PosesMoveThePointIntoTheCamera) {
    // A camera turned 90 degrees to the left (about +y) sees a point on its left straight ahead.
    const Quat left = quat_from_angle_axis(kPi / 2, {0, 1, 0});
    Vec3 point{-3, 0, 0};
    const ViewProjection p =
        transform_between_views({}, left, LensModel{}, {}, 0.0f, 100, 100, point, {}, quat_identity());
    EXPECT_TRUE(p.visible);
    EXPECT_NEAR(p.x, 0.5f, 1e-4f);
    EXPECT_NEAR(point.z, -3.0f, 1e-4f);
}

TEST(ViewProjection, UnprojectInvertsProjectAndFieldOfViewFollows) {
    LensModel lens;
    lens.k[1] = 0.05f;
    lens.max_theta = 2.0f;
    Vec3 point{0.3f, -0.2f, -1.0f};
    const Vec3 direction = point;
    const ViewProjection p = transform_between_views({}, quat_identity(), lens, {}, 0.0f, 160, 90, point, {},
                                                     quat_identity());
    const LensRay ray = lens_unproject(lens, 160, 90, {}, quat_identity(), {p.x, p.y});
    const float len = std::sqrt(0.09f + 0.04f + 1.0f);
    EXPECT_NEAR(ray.direction.x, direction.x / len, 1e-3f);
    EXPECT_NEAR(ray.direction.y, direction.y / len, 1e-3f);
    EXPECT_NEAR(ray.direction.z, direction.z / len, 1e-3f);

    // An equidistant lens (r = theta) on a square picture: the edge centres lie at 1 radian,
    // so both fields of view are 2 radians and the diagonal sqrt(2) x 2.
    const Vec3 fov = estimate_field_of_view(LensModel{}, 100, 100, {}, quat_identity());
    EXPECT_NEAR(fov.x, 2.0f, 1e-3f);
    EXPECT_NEAR(fov.y, 2.0f, 1e-3f);
    EXPECT_NEAR(fov.z, 2.0f * std::sqrt(2.0f), 1e-3f);
    // A fisheye seeing beyond 180 degrees: r = theta / 2 puts the edges at 2 radians.
    LensModel fisheye;
    fisheye.k[0] = 0.5f;
    EXPECT_NEAR(estimate_field_of_view(fisheye, 100, 100, {}, quat_identity()).x, 4.0f, 1e-3f);
}

TEST(PoseFrame, TransformsOriginAsPointAndAxesAsDirections) {
    const PoseFrame id = PoseFrame::identity();
    EXPECT_EQ(id.axes[1], (Vec3{0, 1, 0}));
    Mat4 m = mat4_from_quat(quat_from_angle_axis(kPi / 2, {0, 0, 1}));
    m[12] = 5;
    const PoseFrame moved = PoseFrame::transformed(id, m);
    EXPECT_NEAR(moved.origin.x, 5, 1e-6f);
    EXPECT_NEAR(moved.axes[0].y, 1, 1e-6f);
    EXPECT_NEAR(moved.axes[1].x, -1, 1e-6f);
    EXPECT_NEAR(moved.axes[2].z, 1, 1e-6f);
}

}  // namespace
}  // namespace Mirn
