// Field-of-view estimates of the calibration editor against angles worked out by hand for known
// lenses (r(theta) = k0 theta + k1 theta^2 + ..., the picture's height spanning r in -1..1), and
// the texts the editor shows.

#include <gtest/gtest.h>

#include <cmath>

#include "config/panorama_video_settings_helpers.h"
#include "entity/panorama/view_field_of_view.h"
#include "generated_settings/camera_rig_settings.h"
#include "math/quat.h"
#include "math/rotation.h"
#include "math/vec_ops.h"

namespace Mirn {
namespace {

constexpr float kDeg = 57.29577951f;

Config::CameraRigSettingsView lens(std::vector<float> k) {
    Config::CameraRigSettingsView v = default_stream_entry(1);
    v.k = std::move(k);
    return v;
}

TEST(ViewFieldOfView, EquidistantLensOnAWidePicture) {
    // r = theta, 200 x 100 (aspect 2): the side edges lie at r = 2, so theta = 2 on both sides and
    // the rays are 4 rad apart (beyond 180 degrees, measured the long way round); the top and
    // bottom edges at r = 1 give 2 rad; the corners at r = sqrt(5) give 2 sqrt(5) rad.
    Config::CameraRigSettings rig;
    const Vec3 fov = view_field_of_view_degrees(lens({1, 0, 0, 0, 0}), 200, 100, rig);
    EXPECT_NEAR(fov.x, 4.0f * kDeg, 0.01f);
    EXPECT_NEAR(fov.y, 2.0f * kDeg, 0.01f);
    EXPECT_NEAR(fov.z, 2.0f * std::sqrt(5.0f) * kDeg, 0.01f);
    const std::array<std::string, 3> texts = field_of_view_texts(fov);
    EXPECT_EQ(texts[0], "Horizontal FoV: ~229 °");
    EXPECT_EQ(texts[1], "Vertical FoV: ~115 °");
    EXPECT_EQ(texts[2], "Diagonal FoV: ~256 °");
}

TEST(ViewFieldOfView, QuadraticLensShortListAndAnyPose) {
    // r = theta / 2 + theta^2 / 4 on a square picture. Edges (r = 1): theta^2 + 2 theta - 4 = 0,
    // theta = sqrt(5) - 1 = 1.23607, both sides 2.47214 rad. Corners (r = sqrt 2):
    // theta = sqrt(1 + 4 sqrt 2) - 1 = 1.58009; the two add up to more than pi, so the angle is the
    // long way round, 3.16018 rad. The coefficient list has two entries (the rest count as zero),
    // and the rig and view poses do not change the angles.
    const double edge = std::sqrt(5.0) - 1.0;
    const double corner = std::sqrt(1.0 + 4.0 * std::sqrt(2.0)) - 1.0;
    const Rotation rigs[] = {Rotation::fromEulerDegrees(Vec3{0, 0, 0}), Rotation::fromEulerDegrees(Vec3{20, -70, 5}),
                             Rotation::fromQuaternion(quat_from_angle_axis(2.0f, normalize(Vec3{1, 1, 0})))};
    for (const Rotation& r : rigs) {
        SCOPED_TRACE(static_cast<int>(r.kind));
        Config::CameraRigSettings rig;
        rig.global_rotation = r;
        rig.global_position = Vec3{3, 1, 2};
        Config::CameraRigSettingsView v = lens({0.5f, 0.25f});
        v.rotation = Rotation::fromEulerDegrees(Vec3{0, 90, 10});
        v.position = Vec3{0.1f, 0, 0};
        const Vec3 fov = view_field_of_view_degrees(v, 640, 640, rig);
        EXPECT_NEAR(fov.x, 2.0 * edge * kDeg, 0.01);
        EXPECT_NEAR(fov.y, 2.0 * edge * kDeg, 0.01);
        EXPECT_NEAR(fov.z, 2.0 * corner * kDeg, 0.01);
    }
}

TEST(ViewFieldOfView, NoPictureNoEstimate) {
    Config::CameraRigSettings rig;
    EXPECT_EQ(view_field_of_view_degrees(lens({1, 0, 0, 0, 0}), 0, 100, rig), (Vec3{0, 0, 0}));
    EXPECT_EQ(view_field_of_view_degrees(lens({1, 0, 0, 0, 0}), 100, 0, rig), (Vec3{0, 0, 0}));
}

}  // namespace
}  // namespace Mirn
