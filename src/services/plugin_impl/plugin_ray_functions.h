#pragma once
// Rays of the plug-in global table (their slots: viewport_pixel_ray, dome_projector_pixel_ray).
// Pure functions of their arguments: any thread. A null record or a size of 0 gives the zero ray.

#include "math/vec.h"
#include "plugin_api/mirn_plugin_api.h"

namespace Mirn {

// The perspective view of the viewport functions: the eye is the camera's position under `world`,
// looking at `target` with `up`, vertical field of view `fov` (radians), aspect width / height,
// near and far at 0.9 and 1.1 times the target's distance from the origin.
struct PluginPerspectiveView {
    Vec3 eye;
    Mat4 inverseViewProjection;  // view^-1 * projection^-1
};
PluginPerspectiveView plugin_perspective_view(const MirnPluginCameraCalibration& camera, const MirnPluginMat4& world,
                                              const MirnPluginVec3& target, const MirnPluginVec3& up, float fov,
                                              int32_t width, int32_t height);

// The world ray through a pixel (origin top-left) of the perspective view from the camera's
// position under `world` towards `target` with `up`, vertical field of view `fov` (radians):
// origin the eye, unit direction.
MirnPluginRay plugin_viewport_pixel_ray(const MirnPluginCameraCalibration* camera, const MirnPluginMat4* world,
                                        const MirnPluginVec3* target, const MirnPluginVec3* up, float fov,
                                        int32_t width, int32_t height, MirnPluginVec2 pixel);

// The world ray through a pixel of a projector with the fisheye lens r(theta) = k0 theta + ... +
// k4 theta^5: the lens angle found by bisection within [0, max_theta], turned by the azimuth,
// then by the projector's and the rig's rotations; origin the projector's position in the rig.
MirnPluginRay plugin_dome_projector_pixel_ray(const MirnPluginCameraCalibration* projector, int32_t width,
                                              int32_t height, MirnPluginVec2 pixel);

}  // namespace Mirn
