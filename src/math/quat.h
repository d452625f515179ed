#pragma once
// Quaternion routines. Quaternions are (w, x, y, z); rotating v by q is q * (0, v) * conj(q).

#include "math/vec.h"
#include "math/vec_ops.h"

namespace Mirn {

// Hamilton product a * b (b acts first when the product rotates a vector).
constexpr Quat quat_multiply(const Quat& a, const Quat& b) {
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
            a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}
constexpr Quat quat_conj(const Quat& q) { return {q.w, -q.x, -q.y, -q.z}; }

// Unit quaternion of a rotation by angle (radians) about axis (any length; zero gives NaN).
Quat quat_from_angle_axis(float angle, Vec3 axis);

// v rotated by q. Inline: it sits in the inner loops of ray ratings.
inline Vec3 quat_rotate(const Quat& q, Vec3 v) {
    const Vec3 qv{q.x, q.y, q.z};
    // t = q * (0, v)
    const float tw = -dot(qv, v);
    const Vec3 tv = v * q.w + cross(qv, v);
    // vector part of t * conj(q)
    const Quat r = quat_multiply(Quat{tw, tv.x, tv.y, tv.z}, quat_conj(q));
    return {r.x, r.y, r.z};
}

// Euler angles (x, y, z) in radians such that q = qx * qy * qz (z acts first). Near the poles
// (|y| close to 90 degrees) x is 0 and the whole turn about the pole goes to z.
Vec3 euler_z_y_x_from_quat(const Quat& q);

}  // namespace Mirn
