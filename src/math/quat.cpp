/*
 * Builds rotations from an angle and axis, and reads Euler angles back with separate handling near
 * the poles.
 */
#include "math/quat.h"

#include <cmath>

#include "math/vec_ops.h"

namespace Mirn {

Quat quat_from_angle_axis(float angle, Vec3 axis) {
    const float h = angle / 2;
    const Vec3 a = normalize(axis);
    const float s = std::sin(h);
    Quat q{std::cos(h), a.x * s, a.y * s, a.z * s};
    // Already unit length up to rounding; the division removes that remainder.
    const float len = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    return {q.w / len, q.x / len, q.y / len, q.z / len};
}

Vec3 euler_z_y_x_from_quat(const Quat& q) {
    constexpr float pi = 3.1415927f;
    const float w = q.w, x = q.x, y = q.y, z = q.z;
    const float n = w * w + x * x + y * y + z * z;
    // For a unit q this is half the sine of y, so 0.499 switches to the pole case at about 86.4
    // degrees.
    const float t = x * z + y * w;
    if (t > 0.499f * n) return {0, pi / 2, 2 * std::atan2(x, w)};
    if (t < -0.499f * n) return {0, -pi / 2, -2 * std::atan2(x, w)};
    return {std::atan2(2 * (x * w - y * z), 1 - 2 * (x * x + y * y)), std::asin(2 * t),
            std::atan2(2 * (z * w - x * y), 1 - 2 * (y * y + z * z))};
}

}  // namespace Mirn
