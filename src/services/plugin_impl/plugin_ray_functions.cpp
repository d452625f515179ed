// The rays of the plug-in global table: the world ray through a pixel of a perspective view of a
// rig camera, and the world ray through a pixel of a dome projector of the fisheye lens model.

#include <cmath>

#include "math/mat4.h"
#include "math/quat.h"
#include "math/vec_ops.h"
#include "services/plugin_impl/plugin_ray_functions.h"

namespace Mirn {

namespace {

Vec3 vec3_of(const float v[3]) { return Vec3{v[0], v[1], v[2]}; }
// Keeps the four components in the order the plug-in stores them.
Quat quat_of(const float q[4]) { return Quat{q[0], q[1], q[2], q[3]}; }
Mat4 mat4_of(const MirnPluginMat4& m) {
    Mat4 out;
    for (int i = 0; i < 16; ++i) out.m[i] = m.m[i];
    return out;
}

// Does not normalise: the direction reaches the plug-in with the length the caller computed.
MirnPluginRay ray_of(Vec3 origin, Vec3 direction) {
    return MirnPluginRay{{origin.x, origin.y, origin.z}, {direction.x, direction.y, direction.z}};
}

// Right-handed perspective with depth -1..1 (the ray's direction does not depend on the depth
// convention: any point of the pixel's line gives it).
Mat4 perspective(float fovY, float aspect, float nearDist, float farDist) {
    // A vertical field of view of 90 degrees gives f = 1; with aspect 2 the x scale is then 0.5,
    // so the view covers twice as much across as up.
    const float f = 1.0f / std::tan(fovY / 2.0f);
    Mat4 p;
    p.m[0] = f / aspect;
    p.m[5] = f;
    p.m[10] = (farDist + nearDist) / (nearDist - farDist);
    // Puts -z into the clip w, so points ahead of the eye, which looks down -z, get a positive w.
    p.m[11] = -1.0f;
    p.m[14] = 2.0f * farDist * nearDist / (nearDist - farDist);
    return p;
}

// r(theta) = k0 theta + k1 theta^2 + ... + k4 theta^5.
float lens_radius(const float k[5], float theta) {
    float r = 0;
    // Starts at theta, not 1, because the polynomial has no constant term: the radius at angle 0
    // is 0. With k = {1, 0.5, 0, 0, 0}, theta 0.2 gives 0.2 + 0.02 = 0.22.
    float power = theta;
    for (int i = 0; i < 5; ++i) {
        r += k[i] * power;
        power *= theta;
    }
    return r;
}

}  // namespace

PluginPerspectiveView plugin_perspective_view(const MirnPluginCameraCalibration& camera, const MirnPluginMat4& world,
                                              const MirnPluginVec3& target, const MirnPluginVec3& up, float fov,
                                              int32_t width, int32_t height) {
    const Mat4 w = mat4_of(world);
    const Vec3 position = vec3_of(camera.position);
    // eye = world * (position, 1), divided by its w.
    const Vec3 transformed = mat4_transform_point(w, position);
    // The fourth row of world times the position. It is 1 for an affine matrix, and a 0 leaves the
    // point undivided below.
    const float ew = w.m[3] * position.x + w.m[7] * position.y + w.m[11] * position.z + w.m[15];
    const Vec3 eye = ew != 0 ? transformed / ew : transformed;
    const Vec3 center{target.x, target.y, target.z};
    const Mat4 view = mat4_look_at(eye, center, Vec3{up.x, up.y, up.z});
    const float d = length(center);
    const Mat4 projection = perspective(fov, static_cast<float>(width) / static_cast<float>(height), 0.9f * d, 1.1f * d);
    // The inverse of projection * view is the two inverses in swapped order, so a single matrix
    // takes a clip-space point back to the world.
    return PluginPerspectiveView{eye, mat4_mul(mat4_inverse(view), mat4_inverse(projection))};
}

MirnPluginRay plugin_viewport_pixel_ray(const MirnPluginCameraCalibration* camera, const MirnPluginMat4* world,
                                        const MirnPluginVec3* target, const MirnPluginVec3* up, float fov,
                                        int32_t width, int32_t height, MirnPluginVec2 pixel) {
    // Rejecting sizes of zero or less here also keeps the divisions by width and height below
    // defined.
    if (camera == nullptr || world == nullptr || target == nullptr || up == nullptr || width <= 0 || height <= 0) {
        return MirnPluginRay{};
    }
    const PluginPerspectiveView view = plugin_perspective_view(*camera, *world, *target, *up, fov, width, height);
    const Mat4& unproject = view.inverseViewProjection;
    // Maps pixels to -1..1, with y flipped because pixel rows count downwards. At width 640, x =
    // 320 gives 0 and x = 0 gives -1; whole numbers are pixel edges, so the centre of the first
    // pixel is 0.5.
    const float x = 2.0f * pixel.x / static_cast<float>(width) - 1.0f;
    const float y = 1.0f - 2.0f * pixel.y / static_cast<float>(height);
    const Vec3 p = mat4_transform_point(unproject, Vec3{x, y, 0});
    // The w of the unprojected point. Depth is 0 here, so the m[11] term drops out.
    const float pw = unproject.m[3] * x + unproject.m[7] * y + unproject.m[15];
    const Vec3 point = pw != 0 ? p / pw : p;
    return ray_of(view.eye, normalize(point - view.eye));
}

MirnPluginRay plugin_dome_projector_pixel_ray(const MirnPluginCameraCalibration* projector, int32_t width,
                                              int32_t height, MirnPluginVec2 pixel) {
    if (projector == nullptr || width <= 0 || height <= 0) return MirnPluginRay{};
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    // Coordinates are measured in half image heights, which keeps pixels square. At 2000 x 1000,
    // pixel (1500, 500) gives x = 2 * 0.5 = 1 and y = 0 before the lens offset is taken off. The
    // radius from k must use the same unit.
    const float x = aspect * (2.0f * pixel.x / static_cast<float>(width) - 1.0f) - projector->offset[0];
    const float y = (1.0f - 2.0f * pixel.y / static_cast<float>(height)) - projector->offset[1];
    const float rho = std::sqrt(x * x + y * y);
    // The lens angle of that radius, by halving [0, max_theta] 32 times.
    float lo = 0;
    float hi = projector->max_theta;
    for (int i = 0; i < 32; ++i) {
        const float mid = 0.5f * (lo + hi);
        // Relies on the radius growing with the angle over the interval. A rho beyond the radius
        // at max_theta moves lo up each time, so the result settles at max_theta instead of
        // failing.
        if (lens_radius(projector->k, mid) < rho) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    const float theta = 0.5f * (lo + hi);
    // At the image centre the azimuth has no meaning, so it is fixed at 0.
    const float phi = rho < 1.1920929e-7f ? 0.0f : std::atan2(y, x);
    // Tilts the forward axis -z towards +x, giving (sin theta, 0, -cos theta). The tilt must
    // precede the turn about z: turning -z about its own axis changes nothing, and the azimuth
    // would be lost. With phi at a quarter turn, the tilt points to +y, up in the image.
    Vec3 direction = quat_rotate(quat_from_angle_axis(theta, Vec3{0, -1, 0}), Vec3{0, 0, -1});
    direction = quat_rotate(quat_from_angle_axis(phi, Vec3{0, 0, 1}), direction);
    direction = quat_rotate(quat_of(projector->rotation), direction);
    const Quat rig = quat_of(projector->rig_rotation);
    direction = quat_rotate(rig, direction);
    // The projector's position is given in the rig's frame, so it is rotated by the rig before the
    // rig's position is added; the direction above gets the rotations only.
    const Vec3 origin = vec3_of(projector->rig_position) + quat_rotate(rig, vec3_of(projector->position));
    return ray_of(origin, direction);
}

}  // namespace Mirn
