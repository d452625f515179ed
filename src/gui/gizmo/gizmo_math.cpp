/*
 * Answers where a ray meets a plane or sphere and splits transforms into scale and rotation. Both
 * angle and quaternion extraction go through mat4_rotation_part first, so scale never reaches
 * their trigonometry. The functions share no state and can be called in any order.
 */
#include "gui/gizmo/gizmo_math.h"

#include <cmath>
#include <utility>

#include "math/rotation.h"
#include "math/vec_ops.h"

namespace Mirn {

namespace {

// Includes the w component, unlike column3_length; for an affine matrix, w is 0 in columns 0 to 2
// and the two lengths agree.
float column_length(const Mat4& m, int c) {
    const float* v = &m.m[c * 4];
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
}

float column3_length(const Mat4& m, int c) {
    return std::sqrt(m.at(0, c) * m.at(0, c) + m.at(1, c) * m.at(1, c) + m.at(2, c) * m.at(2, c));
}

}  // namespace

RayPlaneResult ray_plane_intersection(Vec3& normal, Vec3 point, Vec3 origin, Vec3& direction, Vec3* out) {
    normal = normalize(normal);
    direction = normalize(direction);
    // With both vectors unit length, nd is the cosine between them and t a true distance along the
    // ray.
    const float nd = dot(normal, direction);
    const float t = dot(point - origin, normal) / nd;
    *out = origin + direction * t;
    return (nd > -kGizmoEpsilon && nd < kGizmoEpsilon) ? RayPlaneResult::Parallel : RayPlaneResult::Hit;
}

RaySphereResult ray_sphere_intersection(Vec3 center, float radius, Vec3 origin, Vec3 direction, Vec3* out) {
    const Vec3 oc = origin - center;
    // Keeping a in the formula lets direction have any non-zero length.
    const float a = dot(direction, direction);
    const float b = 2 * dot(direction, oc);
    const float k = dot(oc, oc) - radius * radius;
    const float disc = b * b - 4 * a * k;
    if (disc < 0) return RaySphereResult::Miss;
    float t0 = 0, t1 = 0;
    if (disc == 0) {
        t0 = t1 = -b / (2 * a);
    } else {
        // The numerically stable pair of roots.
        const float q = b > 0 ? -0.5f * (b + std::sqrt(disc)) : -0.5f * (b - std::sqrt(disc));
        // q is never 0 here: disc is positive and its root adds to the magnitude of b. With a = 1,
        // b = -10, k = 24, disc is 4, q is 6, and the roots are 6 and 4, hence the swap below.
        t0 = q / a;
        t1 = k / q;
    }
    // The nearer of the roots ahead of the origin (an origin inside has exactly one).
    if (t1 < t0) std::swap(t0, t1);
    float t = 0;
    // Strict, so an origin exactly on the sphere does not hit itself at t = 0.
    if (t0 > 0) {
        t = t0;
    } else if (t1 > 0) {
        t = t1;
    } else {
        return RaySphereResult::Miss;
    }
    *out = origin + direction * t;
    return RaySphereResult::Hit;
}

Vec3 mat4_column_lengths(const Mat4& m) { return Vec3{column_length(m, 0), column_length(m, 1), column_length(m, 2)}; }

Vec3 mat4_signed_scale(const Mat4& m) {
    Vec3 s = mat4_column_lengths(m);
    if (m.m[0] + m.m[1] + m.m[2] < 0) s.x = -s.x;
    if (m.m[4] + m.m[5] + m.m[6] < 0) s.y = -s.y;
    if (m.m[8] + m.m[9] + m.m[10] < 0) s.z = -s.z;
    return s;
}

Mat4 mat4_rotation_part(const Mat4& m) {
    // A transform R * S scales along its own axes, so each column carries one scale factor:
    // dividing the columns (not the rows) by their lengths gives back R for any scale.
    Mat4 r = mat4_identity();
    for (int col = 0; col < 3; ++col) {
        // Needs a non-zero column: length 0 would turn the entries into NaN.
        const float len = column3_length(m, col);
        for (int row = 0; row < 3; ++row) r.at(row, col) = m.at(row, col) / len;
    }
    return r;
}

Vec3 euler_x_y_z_from_mat4(const Mat4& m) {
    const Mat4 r = mat4_rotation_part(m);
    const float x = std::atan2(r.at(2, 1), r.at(2, 2));
    const float y = std::atan2(-r.at(2, 0), std::sqrt(r.at(1, 0) * r.at(1, 0) + r.at(0, 0) * r.at(0, 0)));
    // Undoes the x rotation before reading z, so z stays defined at y = ±90 degrees, where r(0, 0)
    // and r(1, 0) both vanish.
    const float z = std::atan2(r.at(0, 2) * std::sin(x) - r.at(0, 1) * std::cos(x),
                               r.at(1, 1) * std::cos(x) - r.at(1, 2) * std::sin(x));
    return Vec3{x, y, z};
}

Quat quat_from_mat4(const Mat4& input) {
    const Mat4 m = mat4_rotation_part(input);
    const float m00 = m.at(0, 0), m11 = m.at(1, 1), m22 = m.at(2, 2);
    const float trace = m00 + m11 + m22;
    // Here g is 2w; the identity has trace 3, so g = 2 and w = 1.
    if (trace > 0) {
        const float g = std::sqrt(trace + 1);
        return Quat{g / 2, (m.at(2, 1) - m.at(1, 2)) / (2 * g), (m.at(0, 2) - m.at(2, 0)) / (2 * g),
                    (m.at(1, 0) - m.at(0, 1)) / (2 * g)};
    }
    // With w small, divide by the largest of x, y, z instead; g is four times it. A half turn
    // about x has diagonal (1, -1, -1), giving g = 4, x = 1, w = 0.
    if (m00 > m11 && m00 > m22) {
        const float g = 2 * std::sqrt(1 + m00 - m11 - m22);
        return Quat{(m.at(2, 1) - m.at(1, 2)) / g, g / 4, (m.at(0, 1) + m.at(1, 0)) / g, (m.at(0, 2) + m.at(2, 0)) / g};
    }
    if (m11 > m22) {
        const float g = 2 * std::sqrt(1 + m11 - m00 - m22);
        return Quat{(m.at(0, 2) - m.at(2, 0)) / g, (m.at(1, 0) + m.at(0, 1)) / g, g / 4, (m.at(1, 2) + m.at(2, 1)) / g};
    }
    const float g = 2 * std::sqrt(1 + m22 - m00 - m11);
    return Quat{(m.at(1, 0) - m.at(0, 1)) / g, (m.at(2, 0) + m.at(0, 2)) / g, (m.at(1, 2) + m.at(2, 1)) / g, g / 4};
}

// Takes back the angles of euler_x_y_z_from_mat4, whose Rz * Ry * Rx is the same order.
Quat quat_from_euler_x_y_z(Vec3 angles) {
    return Rotation::fromEulerRadians(angles).toQuaternion(RotationOrder::x_y_z);
}

Quat quat_from_euler_z_y_x(Vec3 angles) {
    return Rotation::fromEulerRadians(angles).toQuaternion(RotationOrder::z_y_x);
}

}  // namespace Mirn
