#pragma once
// Transform maths of the manipulation gizmo, also used by model animation, calibration and the
// cube-map and virtual-camera rays: rays against planes and spheres, taking a matrix apart into
// scale and rotation, and Euler angles from matrices. Conventions of math/vec.h (column-major,
// column vectors, quaternions w first, radians). The other conversions the gizmo needs are in
// math/quat.h (quat_multiply, quat_from_angle_axis, euler_z_y_x_from_quat: the z_y_x angles of a quaternion)
// and math/rotation.h (Euler angles to a quaternion in either order).
// Pure functions; any thread.

#include <cstdint>

#include "math/vec.h"

namespace Mirn {

// 2^-23: below it a dot product or a length counts as zero.
inline constexpr float kGizmoEpsilon = 1.1920929e-7f;

// Component i (0 x, 1 y, 2 z) of v.
inline float component(Vec3 v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }
// The translation column of m.
inline Vec3 translation_of(const Mat4& m) { return Vec3{m.m[12], m.m[13], m.m[14]}; }

// Results compared by value by callers: 1 hit, 2 parallel.
enum class RayPlaneResult : int32_t { Hit = 1, Parallel = 2 };
// 4 hit, 0 no hit.
enum class RaySphereResult : int32_t { Miss = 0, Hit = 4 };

// The plane through `point` with normal `normal`. The normal and the direction are normalised
// in place (callers go on with the unit vectors). The point o + t d is written in every case
// (infinite or NaN when parallel); t < 0 counts as a hit. Parallel when |n . d| < 2^-23.
RayPlaneResult ray_plane_intersection(Vec3& normal, Vec3 point, Vec3 origin, Vec3& direction, Vec3* out);

// The sphere's nearest intersection ahead of the origin (for an origin inside, as the gizmo
// uses it, the one forward hit). *out is written on a hit only.
RaySphereResult ray_sphere_intersection(Vec3 center, float radius, Vec3 origin, Vec3 direction, Vec3* out);

// Euclidean lengths of columns 0, 1, 2 (all four components of each).
Vec3 mat4_column_lengths(const Mat4& m);
// The same, each negated when the sum of its column's x, y and z is negative.
Vec3 mat4_signed_scale(const Mat4& m);
// The upper-left 3 x 3 block with each column divided by its length, no translation: the
// rotation R of a matrix R * S (scale applied first), also for a non-uniform scale.
Mat4 mat4_rotation_part(const Mat4& m);
// Angles (x, y, z) with R = Rz * Ry * Rx, from mat4_rotation_part(m).
Vec3 euler_x_y_z_from_mat4(const Mat4& m);
// The quaternion of mat4_rotation_part(m).
Quat quat_from_mat4(const Mat4& m);

// Euler angles (radians) to quaternions: x_y_z is qz * qy * qx (x acts first), z_y_x is
// qx * qy * qz.
Quat quat_from_euler_x_y_z(Vec3 angles);
Quat quat_from_euler_z_y_x(Vec3 angles);

}  // namespace Mirn
