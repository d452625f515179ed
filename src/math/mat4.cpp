/*
 * Multiplies, inverts and builds 4 x 4 matrices and applies them to points and directions. Vectors
 * are columns multiplied from the right, and elements are stored column by column, so the
 * translation sits in m[12] to m[14]. The builders yield rigid or translation matrices that the
 * transform functions can apply directly, or that mat4_mul can chain first. Results are returned
 * by value and the inputs are left as they were.
 */
#include "math/mat4.h"

#include "math/vec_ops.h"

namespace Mirn {

// In the product a * b, b acts on a vector first and a second: with a translation as a and a
// rotation as b, a point is turned and then moved.
Mat4 mat4_mul(const Mat4& a, const Mat4& b) {
    Mat4 r;
    for (int c = 0; c < 4; ++c) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += a.at(row, k) * b.at(k, c);
            r.at(row, c) = sum;
        }
    }
    return r;
}

// Uses the adjugate: inv collects the signed 3 x 3 cofactors, already transposed, and is then
// divided by the determinant. For a uniform scale of 2, inv[0] = 4 and det = 8, giving 0.5. It
// holds for general matrices, not just rotations with a translation.
Mat4 mat4_inverse(const Mat4& mat) {
    const float* m = mat.m;
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];

    // The cofactors are reused to expand the determinant along m[0] to m[3], so it must come after
    // they are filled in.
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // A singular matrix gives the identity, which a caller can't tell from a true inverse. The
    // test is for exactly 0; a tiny determinant still goes through and yields very large elements.
    if (det == 0) return mat4_identity();
    const float invDet = 1.0f / det;
    Mat4 r;
    for (int i = 0; i < 16; ++i) r.m[i] = inv[i] * invDet;
    return r;
}

Mat4 mat4_copy(const Mat4& m) {
    Mat4 r;
    for (int i = 0; i < 16; ++i) r.m[i] = m.m[i];
    return r;
}

// Expects a unit quaternion, since the 1 - 2 * (...) form is a pure rotation only then. A quarter
// turn about z has w = z = 0.7071, so m[0] = 0 and m[1] = 1: +x turns to +y. Elements 3, 7 and 11
// to 14 are not written here, so the result relies on a new Mat4 holding zeros there.
Mat4 mat4_from_quat(const Quat& q) {
    const float w = q.w, x = q.x, y = q.y, z = q.z;
    Mat4 r;
    r.m[0] = 1 - 2 * (y * y + z * z);
    r.m[1] = 2 * (x * y + w * z);
    r.m[2] = 2 * (x * z - w * y);
    r.m[4] = 2 * (x * y - w * z);
    r.m[5] = 1 - 2 * (x * x + z * z);
    r.m[6] = 2 * (y * z + w * x);
    r.m[8] = 2 * (x * z + w * y);
    r.m[9] = 2 * (y * z - w * x);
    r.m[10] = 1 - 2 * (x * x + y * y);
    r.m[15] = 1;
    return r;
}

// Builds a view matrix whose camera looks along -z, with s to the right and u upwards. The up
// vector need not be perpendicular to the view, but it must not be parallel to it, and eye and
// center must differ, or no sideways axis can be derived.
Mat4 mat4_look_at(Vec3 eye, Vec3 center, Vec3 up) {
    const Vec3 f = normalize(center - eye);
    const Vec3 u0 = normalize(up);
    const Vec3 s = normalize(cross(f, u0));
    // Already of unit length, as s and f are perpendicular unit vectors.
    const Vec3 u = cross(s, f);
    Mat4 r;
    r.at(0, 0) = s.x;
    r.at(0, 1) = s.y;
    r.at(0, 2) = s.z;
    r.at(1, 0) = u.x;
    r.at(1, 1) = u.y;
    r.at(1, 2) = u.z;
    r.at(2, 0) = -f.x;
    r.at(2, 1) = -f.y;
    r.at(2, 2) = -f.z;
    // The last column is the rotated eye negated, so that the eye lands on the origin. The third
    // entry has a plus sign because its row already holds -f: from eye (0, 0, 5) towards the
    // origin it is -5, which puts the origin 5 units ahead on -z.
    r.at(0, 3) = -dot(s, eye);
    r.at(1, 3) = -dot(u, eye);
    r.at(2, 3) = dot(f, eye);
    r.at(3, 3) = 1;
    return r;
}

// Takes w as 1 and ignores the bottom row, with no perspective division, so it suits affine
// matrices only.
Vec3 mat4_transform_point(const Mat4& m, Vec3 p) {
    return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
            m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

Mat4 mat4_translation(Vec3 t) {
    Mat4 m = mat4_identity();
    m[12] = t.x;
    m[13] = t.y;
    m[14] = t.z;
    return m;
}

// Leaves the translation out, since moving a frame does not change a direction. Any scale in the
// matrix remains in the result, so its length may differ from the input's.
Vec3 mat4_transform_dir(const Mat4& m, Vec3 d) {
    return {m[0] * d.x + m[4] * d.y + m[8] * d.z, m[1] * d.x + m[5] * d.y + m[9] * d.z,
            m[2] * d.x + m[6] * d.y + m[10] * d.z};
}

// Gives the first two rows of the inverse of B * A, the transform that applies a first and b
// second. The third row is not worked out. The product must be invertible, because both rows are
// divided by its determinant.
Mat3InverseRows mat3_product_inverse_rows(const Mat4& a, const Mat4& b) {
    // P = B * A over the 3 x 3 blocks; p[r][c] is row r, column c.
    float p[3][3];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            p[r][c] = b.at(r, 0) * a.at(0, c) + b.at(r, 1) * a.at(1, c) + b.at(r, 2) * a.at(2, c);
        }
    }
    const float det = p[0][0] * p[1][1] * p[2][2] + p[0][1] * p[1][2] * p[2][0] + p[0][2] * p[1][0] * p[2][1] -
                      p[0][2] * p[1][1] * p[2][0] - p[0][0] * p[1][2] * p[2][1] - p[0][1] * p[1][0] * p[2][2];
    Mat3InverseRows rows;
    // Row 0 is the cross product of columns 1 and 2 of P over det, so its dot product with column
    // 0 is 1 and with the other two 0. Row 1 follows the same pattern with columns 2 and 0, in
    // that order; swapping them would flip its sign.
    rows.row0 = Vec3{p[1][1] * p[2][2] - p[1][2] * p[2][1], p[0][2] * p[2][1] - p[0][1] * p[2][2],
                     p[0][1] * p[1][2] - p[0][2] * p[1][1]} /
                det;
    rows.row1 = Vec3{p[1][2] * p[2][0] - p[1][0] * p[2][2], p[0][0] * p[2][2] - p[0][2] * p[2][0],
                     p[0][2] * p[1][0] - p[0][0] * p[1][2]} /
                det;
    return rows;
}

}  // namespace Mirn
