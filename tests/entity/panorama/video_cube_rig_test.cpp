// The video cube editor's rig and seam edits: the starting plane of a seam (whose angles the
// program turns back into the same normal), adding seams, centring the rig on a camera.

#include <gtest/gtest.h>

#include <cmath>

#include "../../config/log_capture.h"
#include "config/panorama_video_settings_helpers.h"
#include "entity/panorama/video_cube.h"
#include "math/mat4.h"
#include "math/quat.h"
#include "math/vec_ops.h"

namespace Mirn {
namespace {

Config::CameraRigSettingsView view_at(int32_t id, Vec3 position, float yawDegrees) {
    Config::CameraRigSettingsView view = default_stream_entry(id);
    view.position = position;
    view.rotation = Rotation::fromEulerDegrees(Vec3{0, yawDegrees, 0});
    return view;
}

TEST(VideoCubeRig, StartingPlaneAnglesGiveBackItsNormal) {
    struct Case {
        const char* name;
        Config::CameraRigSettingsView a, b;
    } cases[] = {
        {"ahead and right", view_at(1, Vec3{}, 0), view_at(2, Vec3{}, -90)},
        {"offset cameras", view_at(1, Vec3{0.1f, 0.2f, 0}, 10), view_at(2, Vec3{-0.1f, 0, 0.05f}, 100)},
        {"tilted", view_at(1, Vec3{0, 0.3f, 0}, -45), view_at(2, Vec3{0, -0.3f, 0}, -135)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Vec3 plane = stitch_plane_start(c.a, c.b);
        EXPECT_FLOAT_EQ(plane.z, 0.0f);
        const Vec3 f1 = c.a.position + mat4_transform_dir(rotation_matrix(c.a.rotation), Vec3{0, 0, -5});
        const Vec3 f2 = c.b.position + mat4_transform_dir(rotation_matrix(c.b.rotation), Vec3{0, 0, -5});
        const Vec3 m = (f1 + f2) * 0.5f;
        const Vec3 back = stitch_plane_normal(plane);
        // Through the rig origin and M, separating the two points ahead.
        EXPECT_NEAR(dot(back, m), 0.0f, 1e-3);
        EXPECT_LT(dot(f1, back) * dot(f2, back), 0.0f);
        // Off the origin the plane is the one the positions give: n = M x normalize(M x (P1 - M)).
        const Vec3 side = cross(m, c.a.position - m);
        if (length(side) > 1e-6f) {
            const Vec3 n = normalize(cross(m, normalize(side)));
            EXPECT_NEAR(back.x, n.x, 1e-4);
            EXPECT_NEAR(back.y, n.y, 1e-4);
            EXPECT_NEAR(back.z, n.z, 1e-4);
        }
    }
    // Angle 0 is a horizontal plane, 90 a vertical one.
    EXPECT_NEAR(stitch_plane_normal(Vec3{0, 0, 0}).y, 1.0f, 1e-6);
    EXPECT_NEAR(stitch_plane_normal(Vec3{90, 0, 0}).z, 1.0f, 1e-6);
}

TEST(VideoCubeRig, SeamsAreAddedOncePerPairSmallerIdFirst) {
    TestUtil::LogCapture log;
    Config::PanoramaVideoSettings settings;
    EXPECT_TRUE(add_stitch_adjustment(settings, 5, 2));
    const auto& seams = settings.typeData.panorama_video_config.stitch_adjustments;
    ASSERT_EQ(seams.size(), 1u);
    EXPECT_EQ(seams[0].cam_id_1, 2);
    EXPECT_EQ(seams[0].cam_id_2, 5);
    EXPECT_FLOAT_EQ(seams[0].adjustment, 0.5f);
    EXPECT_FALSE(add_stitch_adjustment(settings, 2, 5));
    EXPECT_FALSE(log.has("Can't add"));
    EXPECT_FALSE(add_stitch_adjustment(settings, 3, 3));
    EXPECT_EQ(log.count("Can't add stitch zone position control between same camera", "warn"), 1);
    EXPECT_EQ(seams.size(), 1u);
}

TEST(VideoCubeRig, CentringOnACamera) {
    Config::PanoramaVideoSettings settings;
    auto& views = settings.typeData.panorama_video_config.camera_rig.views;
    views = {view_at(1, Vec3{-0.1f, 0, 0}, 0), view_at(2, Vec3{0.1f, 0, 0}, -90)};
    center_rig_position_on(settings, {1, 2}, 2);
    EXPECT_NEAR(views[1].position.x, 0.0f, 1e-6);
    EXPECT_NEAR(views[0].position.x, -0.2f, 1e-6);

    // Camera 2 (turned -90 degrees) made to look ahead: the rig turns +90 degrees as a whole.
    center_rig_rotation_on(settings, {1, 2}, 2, quat_identity());
    const Vec3 forward2 = mat4_transform_dir(rotation_matrix(views[1].rotation), Vec3{0, 0, -1});
    EXPECT_NEAR(forward2.z, -1.0f, 1e-5);
    const Vec3 forward1 = mat4_transform_dir(rotation_matrix(views[0].rotation), Vec3{0, 0, -1});
    EXPECT_NEAR(forward1.x, -1.0f, 1e-5);  // camera 1 keeps its 90 degrees to camera 2
    EXPECT_NEAR(views[0].position.z, 0.2f, 1e-5);  // (-0.2, 0, 0) turned +90 degrees about y
}

}  // namespace
}  // namespace Mirn
