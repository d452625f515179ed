// The fisheye lens model: where world points land in a rig camera's image, and
// which of them the crop keeps.

#include "math/fisheye_projection.h"

#include <gtest/gtest.h>

#include <cmath>

#include "math/quat.h"

namespace Mirn {
namespace {

// A 200 x 100 camera at the rig's origin looking along -Z, r(theta) = theta, up to 1.5 rad.
FisheyeCamera plain_camera() {
    FisheyeCamera camera;
    camera.rotation = quat_identity();
    camera.rigRotation = quat_identity();
    camera.k[0] = 1;
    camera.maxTheta = 1.5f;
    camera.width = 200;
    camera.height = 100;
    return camera;
}

TEST(FisheyeProjection, PointsLandWhereTheLensPutsThem) {
    struct Case {
        const char* what;
        Vec3 point;
        bool valid;
        Vec2 pixel;
    };
    // Aspect 2: one lens unit is half the height (50 px) in both directions.
    const float t = 0.5f;
    const Case cases[] = {
        {"straight ahead is the image centre", {0, 0, -3}, true, {100, 50}},
        {"0.5 rad to the right is 25 px right", {std::sin(t), 0, -std::cos(t)}, true, {125, 50}},
        {"0.5 rad up is 25 px up", {0, std::sin(t), -std::cos(t)}, true, {100, 25}},
        {"straight behind is past max theta", {0, 0, 2}, false, {100, 50}},
        {"beside the camera at 90 degrees is past 1.5 rad", {1, 0, 0}, false, {}},
        {"0.8 rad up-left lands 40 px away along that line",
         {-std::sin(0.8f) * 0.6f, std::sin(0.8f) * 0.8f, -std::cos(0.8f)},
         true,
         {100 - 40 * 0.6f, 50 - 40 * 0.8f}},
    };
    for (const Case& c : cases) {
        const FisheyePixel hit = project_to_fisheye_pixel(plain_camera(), c.point);
        EXPECT_EQ(hit.valid, c.valid) << c.what;
        if (!c.valid) continue;
        EXPECT_NEAR(hit.pixel.x, c.pixel.x, 1e-3) << c.what;
        EXPECT_NEAR(hit.pixel.y, c.pixel.y, 1e-3) << c.what;
        EXPECT_NEAR(hit.normalised.x, c.pixel.x / 100, 1e-5) << c.what;  // u * W / H
        EXPECT_NEAR(hit.normalised.y, c.pixel.y / 100, 1e-5) << c.what;  // 1 - v
    }
}

TEST(FisheyeProjection, CropsAndTheCircleRemovePoints) {
    const float t = 0.9f;  // 45 px left of the centre: u = 0.275
    const Vec3 left{-std::sin(t), 0, -std::cos(t)};
    FisheyeCamera camera = plain_camera();
    EXPECT_TRUE(project_to_fisheye_pixel(camera, left).valid);
    camera.cropLeft = 0.3f;
    EXPECT_FALSE(project_to_fisheye_pixel(camera, left).valid);
    camera.cropLeft = 0.25f;
    EXPECT_TRUE(project_to_fisheye_pixel(camera, left).valid);

    // Without crops the circle's radius is the centre-to-corner distance sqrt(1 +
    // 4) in lens units; the point 0.9 units off the centre keeps 1 - 0.9 / 2.236
    // = 0.598 of it.
    camera.cropLeft = 0;
    camera.circular = 0.55f;
    EXPECT_TRUE(project_to_fisheye_pixel(camera, left).valid);
    camera.circular = 0.65f;
    EXPECT_FALSE(project_to_fisheye_pixel(camera, left).valid);
}

TEST(FisheyeProjection, TheCameraSitsOnTheRigAtItsPlaceAndTurn) {
    FisheyeCamera camera = plain_camera();
    // The rig stands at z = 5 turned a quarter turn left (about +y); the camera
    // sits 1 m ahead of the rig's centre along the rig's own -Z, so at (-1, 0, 5)
    // in the world, looking along -X.
    camera.rigPosition = Vec3{0, 0, 5};
    camera.rigRotation = quat_from_angle_axis(1.5707964f, Vec3{0, 1, 0});
    camera.position = Vec3{0, 0, -1};
    const FisheyePixel ahead = project_to_fisheye_pixel(camera, Vec3{-4, 0, 5});
    ASSERT_TRUE(ahead.valid);
    EXPECT_NEAR(ahead.pixel.x, 100, 1e-3);
    EXPECT_NEAR(ahead.pixel.y, 50, 1e-3);
    // A point at the rig's centre is behind this camera.
    EXPECT_FALSE(project_to_fisheye_pixel(camera, Vec3{0, 0, 5}).valid);
    // The camera's own turn comes after the rig's: a further quarter turn left
    // looks along +Z.
    camera.rotation = quat_from_angle_axis(1.5707964f, Vec3{0, 1, 0});
    const FisheyePixel turned = project_to_fisheye_pixel(camera, Vec3{-1, 0, 9});
    ASSERT_TRUE(turned.valid);
    EXPECT_NEAR(turned.pixel.x, 100, 1e-3);
}

TEST(FisheyeProjection, APointOnTheCameraItselfIsTheCentreNotANumberError) {
    const FisheyePixel hit = project_to_fisheye_pixel(plain_camera(), Vec3{0, 0, 0});
    EXPECT_TRUE(std::isfinite(hit.pixel.x) && std::isfinite(hit.pixel.y));
}

}  // namespace
}  // namespace Mirn
