#pragma once
// Projection of scene points into cameras with polynomial wide-angle lenses, the inverse
// (picture point to ray), an estimate of a lens's field of view, and a small origin-and-axes
// pose record. Pure functions: any thread.
//
// Lens model: a ray at angle theta from the optical axis lands at image-plane radius
// r(theta) = k0 theta + k1 theta^2 + k2 theta^3 + k3 theta^4 + k4 theta^5 from the principal
// point (offset by `offset`). Image-plane coordinates are normalised: the picture spans x in
// [-aspect, aspect] and y in [-1, 1], aspect = width / height; the camera looks along -z.

#include <cstdint>

#include "math/vec.h"

namespace Mirn {

struct LensModel {
    float k[5] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    Vec2 offset;             // principal-point offset, normalised picture units
    float max_theta = 3.0f;  // the largest angle from the axis the lens sees, radians
};

// Fractions of the picture cut off at each side.
struct CropWindow {
    float left = 0, right = 0, bottom = 0, top = 0;
};

struct ViewProjection {
    bool visible = false;
    float x = 0, y = 0;    // x in [0, aspect] from the left, y in [0, 1] from the top
    float px = 0, py = 0;  // the same in pixels
};

// Projects `point` (world space) into the camera at `cameraOffset` / `cameraOrientation` on a
// rig at `rigPosition` / `rigOrientation`; `point` is left in camera coordinates. Visible when
// the ray is within the lens's angle, inside the crop window, and its distance from the crop
// window's centre leaves at least `edgeThreshold` of the half diagonal. A point on the optical
// axis lands on the principal point.
ViewProjection transform_between_views(Vec3 cameraOffset, Quat cameraOrientation, const LensModel& lens,
                                       const CropWindow& crop, float edgeThreshold, int32_t width, int32_t height,
                                       Vec3& point, Vec3 rigPosition, Quat rigOrientation);

// r(theta): the image-plane radius, in half picture heights, of a ray at angle theta.
float lens_radius(const LensModel& lens, float theta);

struct LensRay {
    float theta = 0;  // angle from the optical axis
    Vec3 direction;   // unit ray, world space
};
// The ray through a normalised picture point (x in [0, aspect], y in [0, 1] from the top): the
// angle whose lens radius matches the point's distance from the principal point, found by
// bisection over [0, max_theta].
LensRay lens_unproject(const LensModel& lens, int32_t width, int32_t height, Vec3 cameraPosition,
                       Quat cameraOrientation, Vec2 picturePoint);

// Horizontal, vertical and diagonal field of view in radians (above pi for lenses that see
// behind themselves).
Vec3 estimate_field_of_view(const LensModel& lens, int32_t width, int32_t height, Vec3 cameraPosition,
                            Quat cameraOrientation);

struct PoseFrame {
    Vec3 origin;
    Vec3 axes[3];  // columns of a 3 x 3 basis

    static PoseFrame identity();
    // The origin as a point, the axes as directions through m.
    static PoseFrame transformed(const PoseFrame& pose, const Mat4& m);
};
static_assert(sizeof(PoseFrame) == 12 * sizeof(float));

}  // namespace Mirn
