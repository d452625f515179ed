// The camera's two matrices and its view-projection.

#include <gtest/gtest.h>

#include "camera/camera_fps.h"
#include "math/mat4.h"

namespace Mirn {
namespace {

TEST(Camera, StartsAtTheIdentityAndKeepsWhatIsSet) {
    CameraFps camera(nullptr);
    EXPECT_EQ(camera.getTransform(), mat4_identity());
    EXPECT_EQ(camera.getProjection(), mat4_identity());
    EXPECT_EQ(camera.getEngine(), nullptr);

    Mat4 transform = mat4_identity();
    transform[12] = 2.0f;  // at x = 2
    transform[13] = -1.0f;
    camera.setTransform(transform);
    EXPECT_EQ(camera.getTransform(), transform);

    Mat4 projection = mat4_identity();
    projection[0] = 0.5f;
    camera.setProjection(projection);
    EXPECT_EQ(camera.getProjection(), projection);
}

TEST(Camera, ViewProjectionSeesTheWorldFromTheCamera) {
    CameraFps camera(nullptr);
    Mat4 transform = mat4_identity();
    transform[12] = 2.0f;
    transform[13] = -1.0f;
    transform[14] = 4.0f;
    camera.setTransform(transform);
    Mat4 projection = mat4_identity();
    projection[0] = 0.5f;  // x halved after the view
    camera.setProjection(projection);
    // The world point (3, -1, 1) is 1 to the right of the camera and 3 in front of it.
    const Vec3 p = mat4_transform_point(camera.getViewProjection(), Vec3{3, -1, 1});
    EXPECT_FLOAT_EQ(p.x, 0.5f);
    EXPECT_FLOAT_EQ(p.y, 0.0f);
    EXPECT_FLOAT_EQ(p.z, -3.0f);
}

TEST(Camera, IsTheBaseOfTheDesktopCamera) {
    CameraFps fps(nullptr);
    Camera* camera = &fps;
    EXPECT_NE(dynamic_cast<CameraFps*>(camera), nullptr);
}

}  // namespace
}  // namespace Mirn
