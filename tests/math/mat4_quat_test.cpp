/*
 * Pins down the conventions of the matrix, quaternion and vector functions with small cases whose
 * results are known. Matrices are stored column by column and act on column vectors, rotation
 * angles are in radians, and quaternions hold w first. Several tests compute one rotation along
 * two paths, through a matrix and through quat_rotate, so a sign or an order changed in one of
 * them shows up as a disagreement. Exact comparison serves where no rounding is expected; the rest
 * goes through tolerances.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>

#include "math/mat4.h"
#include "math_test_util.h"
#include "math/quat.h"
#include "math/vec_ops.h"

namespace {

using namespace Mirn;
using TestUtil::expect_mat_near;
using TestUtil::expect_vec_near;

// Elements 12 to 14 are the top of the fourth column, which is where a column-major matrix keeps
// its translation.
Mat4 translation(float x, float y, float z) {
    Mat4 m = mat4_identity();
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

static_assert(std::is_trivially_copyable_v<Vec2> && std::is_trivially_copyable_v<Vec2i> &&
              std::is_trivially_copyable_v<Vec3> && std::is_trivially_copyable_v<Vec4> &&
              std::is_trivially_copyable_v<Vec4i> && std::is_trivially_copyable_v<Quat> &&
              std::is_trivially_copyable_v<Mat4>);
// Leaves no room for padding: three floats take 12 bytes and sixteen take 64, so an array of these
// is one unbroken run of floats.
static_assert(sizeof(Vec3) == 12 && sizeof(Vec4) == 16 && sizeof(Quat) == 16 && sizeof(Mat4) == 64);
static_assert(std::is_aggregate_v<Vec3> && std::is_aggregate_v<Mat4>);

TEST(MathTypes, ConstructorsAndLayout) {
    // The parentheses around the braced value are needed because the preprocessor would otherwise
    // split the macro's arguments at the comma inside the braces.
    EXPECT_EQ(vec2i(3, -4), (Vec2i{3, -4}));
    EXPECT_EQ(vec4_zero(), (Vec4{0, 0, 0, 0}));
    Mat4 m;
    m.at(1, 3) = 7;  // row 1 of column 3: the y translation
    EXPECT_EQ(m[13], 7);
    const Quat q{1, 2, 3, 4};
    EXPECT_EQ(q.w, 1);  // w first
}

TEST(Mat4, InverseOfZeroIsIdentityAndOfTranslationIsNegated) {
    // A matrix without an inverse yields the identity instead of infinities, so a caller cannot
    // tell this case from a true identity by the result.
    EXPECT_EQ(mat4_inverse(Mat4{}), mat4_identity());
    expect_mat_near(mat4_inverse(translation(1, 2, 3)), translation(-1, -2, -3));
}

TEST(Mat4, InverseTimesMatrixIsIdentity) {
    // Read in groups of four, these are columns: the last group, 4, -2, 6, 1, is the translation.
    // The uneven 3x3 part makes a transposed or mis-signed cofactor visible.
    const Mat4 m{{2, 0.5f, -1, 0, 0.3f, 3, 0.2f, 0, -0.7f, 0.1f, 1.5f, 0, 4, -2, 6, 1}};
    expect_mat_near(mat4_mul(m, mat4_inverse(m)), mat4_identity());
    expect_mat_near(mat4_mul(mat4_inverse(m), m), mat4_identity());
}

TEST(Mat4, ProductAppliesRightFactorFirst) {
    // A turn about Y and a shift do not commute, so the two expectations below cannot both hold if
    // the factors are applied in the wrong order.
    const Mat4 a = mat4_from_quat(quat_from_angle_axis(0.8f, Vec3{0, 1, 0}));
    const Mat4 b = translation(1, 2, 3);
    const Vec3 p{0.5f, -1, 2};
    expect_vec_near(mat4_transform_point(mat4_mul(a, b), p), mat4_transform_point(a, mat4_transform_point(b, p)));
    expect_vec_near(mat4_transform_point(mat4_mul(b, a), p), mat4_transform_point(b, mat4_transform_point(a, p)));
    EXPECT_EQ(mat4_copy(a), a);
}

TEST(Mat4, LookAt) {
    struct Case {
        const char* name;
        Vec3 eye, center, up;
        Mat4 want;
    };
    // Looking down -Y from above with +Z... computed by hand: f = (0, -1, 0), up (0, 0, -1)
    // gives s = f x up = (1, 0, 0), u = s x f = (0, 0, -1); rows s, u, -f.
    const Mat4 down{{1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, -4, 1}};
    // With the eye at z 5 looking at the origin the axes already agree, leaving only the shift by
    // -5. An up vector of length 10 must give the same matrix, so its length may not leak into the
    // rows. From above, the last column's z is f . eye = -1 * 4 = -4.
    for (const Case& c : {Case{"straight ahead", {0, 0, 5}, {0, 0, 0}, {0, 1, 0}, translation(0, 0, -5)},
                          Case{"long up", {0, 0, 5}, {0, 0, 0}, {0, 10, 0}, translation(0, 0, -5)},
                          Case{"from above", {0, 4, 0}, {0, 0, 0}, {0, 0, -1}, down}}) {
        SCOPED_TRACE(c.name);
        const Mat4 v = mat4_look_at(c.eye, c.center, c.up);
        expect_mat_near(v, c.want);
        // The eye maps to the origin and the center to -Z.
        expect_vec_near(mat4_transform_point(v, c.eye), Vec3{0, 0, 0});
        const Vec3 ctr = mat4_transform_point(v, c.center);
        EXPECT_NEAR(ctr.x, 0, 1e-5);
        EXPECT_NEAR(ctr.y, 0, 1e-5);
        EXPECT_LT(ctr.z, 0);
    }
}

TEST(Quat, FromAngleAxisAndRotate) {
    // The axis has length 2 on purpose: the function has to normalise it, or z would come out as
    // 1.414 instead of sin(45 degrees) = 0.707. The quaternion holds half the angle.
    const Quat q = quat_from_angle_axis(3.1415927f / 2, Vec3{0, 0, 2});
    EXPECT_NEAR(q.w, std::cos(3.14159265 / 4), 1e-6);
    EXPECT_NEAR(q.x, 0, 1e-7);
    EXPECT_NEAR(q.y, 0, 1e-7);
    EXPECT_NEAR(q.z, std::sin(3.14159265 / 4), 1e-6);
    expect_vec_near(quat_rotate(q, Vec3{1, 0, 0}), Vec3{0, 1, 0});
    // An axis without a direction gives NaN rather than a fallback rotation, so callers have to
    // rule out a zero axis beforehand.
    const Quat zero = quat_from_angle_axis(1, Vec3{0, 0, 0});
    EXPECT_TRUE(std::isnan(zero.x));
}

TEST(Quat, MatrixAgreesWithRotation) {
    EXPECT_EQ(mat4_from_quat(quat_identity()), mat4_identity());
    struct Case {
        float angle;
        Vec3 axis;
    };
    // The single axes isolate one pair of matrix elements each; the last two are general and not
    // of unit length.
    for (const Case& c : {Case{0.3f, {1, 0, 0}}, Case{-1.2f, {0, 1, 0}}, Case{2.5f, {0, 0, 1}}, Case{1.0f, {1, 2, 3}},
                          Case{3.0f, {-1, 0.5f, 0.2f}}}) {
        SCOPED_TRACE(c.angle);
        const Quat q = quat_from_angle_axis(c.angle, c.axis);
        const Mat4 m = mat4_from_quat(q);
        for (Vec3 v : {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}, Vec3{0.3f, -0.4f, 2}}) {
            expect_vec_near(mat4_transform_point(m, v), quat_rotate(q, v));
        }
        // Rodrigues' formula as an independent reference.
        const Vec3 k = normalize(c.axis);
        const Vec3 v{0.3f, -0.4f, 2};
        // The formula holds only for a unit axis, hence k and not c.axis, whose length for (1, 2,
        // 3) is about 3.74.
        const Vec3 want = v * std::cos(c.angle) + cross(k, v) * std::sin(c.angle) + k * (dot(k, v) * (1 - std::cos(c.angle)));
        expect_vec_near(quat_rotate(q, v), want);
    }
}

TEST(Quat, ToEulerRebuildsTheRotation) {
    // The middle angle stays within a quarter turn and the outer ones within a half turn. Outside
    // these ranges another triple describes the same rotation, and comparing angles would fail
    // although the rotation is right.
    for (Vec3 e : {Vec3{0.2f, 0.3f, 0.4f}, Vec3{-2.0f, 1.0f, 0.5f}, Vec3{1.0f, -0.2f, -3.0f}}) {
        const Quat q = quat_multiply(quat_multiply(quat_from_angle_axis(e.x, {1, 0, 0}), quat_from_angle_axis(e.y, {0, 1, 0})),
                                quat_from_angle_axis(e.z, {0, 0, 1}));
        // The angles come back in the slots they were built from: x, y, z, for the product qx * qy
        // * qz.
        expect_vec_near(euler_z_y_x_from_quat(q), e);
    }
}

TEST(Mat3ProductInverseRows, ScaleAndRotation) {
    Mat4 scale = mat4_identity();
    scale[0] = 2;
    scale[5] = 4;
    scale[10] = 8;
    scale[3] = 99;  // fourth floats of the columns are ignored
    const Mat3InverseRows r = mat3_product_inverse_rows(scale, mat4_identity());
    expect_vec_near(r.row0, Vec3{0.5f, 0, 0});
    expect_vec_near(r.row1, Vec3{0, 0.25f, 0});

    // B * A with A a rotation of 90 degrees about Z and B the scale: P = S R, so
    // P^-1 = R^T S^-1; rows of R^T S^-1 are (0, 1/4, 0) and (-1/2, 0, 0).
    const Mat4 rot = mat4_from_quat(quat_from_angle_axis(3.1415927f / 2, Vec3{0, 0, 1}));
    // The first argument is the factor applied first. Unequal scales of 2 and 4 reveal a swap: the
    // inverse of R S would have (0, 1/2, 0) as its first row instead of (0, 1/4, 0).
    const Mat3InverseRows q = mat3_product_inverse_rows(rot, scale);
    expect_vec_near(q.row0, Vec3{0, 0.25f, 0});
    expect_vec_near(q.row1, Vec3{-0.5f, 0, 0});
}

TEST(VecOps, ArithmeticAndFiniteness) {
    EXPECT_EQ(cross(Vec3{1, 0, 0}, Vec3{0, 1, 0}), (Vec3{0, 0, 1}));
    EXPECT_EQ(dot(Vec3{1, 2, 3}, Vec3{4, -5, 6}), 12);
    EXPECT_FLOAT_EQ(length(Vec3{3, 4, 12}), 13);
    EXPECT_EQ((Vec3{1, 2, 3} * 2 - Vec3{1, 1, 1}), (Vec3{1, 3, 5}));
    EXPECT_TRUE(is_finite(Vec4{1, 2, 3, 4}));
    EXPECT_FALSE(is_finite(Vec2{1, INFINITY}));
    EXPECT_FALSE(is_finite(Vec3{NAN, 0, 0}));
    EXPECT_FALSE(is_finite(Quat{1, 0, 0, -INFINITY}));
    // Normalising a zero vector is not guarded and gives a non-finite result, which is_finite can
    // detect afterwards.
    EXPECT_FALSE(is_finite(normalize(Vec3{0, 0, 0})));
    const Vec3 deg = radians_to_degrees(Vec3{3.1415927f, 3.1415927f / 2, 0});
    EXPECT_FLOAT_EQ(deg.x, 180);
    EXPECT_FLOAT_EQ(deg.y, 90);
}

}  // namespace
