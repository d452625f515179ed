#pragma once
// 4 x 4 matrix routines (column-major, column vectors; see math/vec.h for the conventions).

#include "math/vec.h"

namespace Mirn {

// a * b: b acts first.
Mat4 mat4_mul(const Mat4& a, const Mat4& b);

// Inverse by cofactor expansion (adjugate / determinant). A determinant of exactly 0 gives the
// identity; a nearly singular matrix gives large values, not an error.
Mat4 mat4_inverse(const Mat4& m);

Mat4 mat4_copy(const Mat4& m);

// Rotation matrix of the unit quaternion q, no translation.
Mat4 mat4_from_quat(const Quat& q);

// View matrix of a camera at eye looking at center (the view direction becomes -Z). A zero up
// vector, or eye == center, gives NaN elements.
Mat4 mat4_look_at(Vec3 eye, Vec3 center, Vec3 up);

// The translation by t (identity 3 x 3 part, t in the fourth column).
Mat4 mat4_translation(Vec3 t);

// m * (p, 1) without the projective divide.
Vec3 mat4_transform_point(const Mat4& m, Vec3 p);
// The upper-left 3 x 3 block times d (no translation).
Vec3 mat4_transform_dir(const Mat4& m, Vec3 d);

// First and second rows of (B * A)^-1, with A and B the upper-left 3 x 3 blocks of a and b:
// which directions of a's space map to the screen's x and y when b follows a (text drawing).
// A singular product gives non-finite rows.
struct Mat3InverseRows {
    Vec3 row0;
    Vec3 row1;
};
Mat3InverseRows mat3_product_inverse_rows(const Mat4& a, const Mat4& b);

}  // namespace Mirn
