// Transform maths of the gizmo: ray against plane and sphere, matrices taken apart, Euler angles.

#include "gui/gizmo/gizmo_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "math/mat4.h"
#include "math/quat.h"
#include "math/vec_ops.h"

namespace Mirn {
namespace {


void expect_near(Vec3 a, Vec3 b, float eps = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

TEST(GizmoMath, EulerXyzRoundTripsThroughAMatrix) {
    const Vec3 angles{0.3f, -0.5f, 0.7f};
    const Mat4 m = mat4_from_quat(quat_from_euler_x_y_z(angles));
    expect_near(euler_x_y_z_from_mat4(m), angles);
    // x_y_z means R = Rz * Ry * Rx: x acts first.
    const Mat4 rx = mat4_from_quat(quat_from_angle_axis(0.3f, Vec3{1, 0, 0}));
    const Mat4 ry = mat4_from_quat(quat_from_angle_axis(-0.5f, Vec3{0, 1, 0}));
    const Mat4 rz = mat4_from_quat(quat_from_angle_axis(0.7f, Vec3{0, 0, 1}));
    const Mat4 product = mat4_mul(mat4_mul(rz, ry), rx);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i], product.m[i], 1e-5f) << i;
    // Scale in the matrix does not change the angles.
    Mat4 scaled = m;
    for (int i = 0; i < 3; ++i) scaled.m[i] *= 3, scaled.m[4 + i] *= 3, scaled.m[8 + i] *= 3;
    expect_near(euler_x_y_z_from_mat4(scaled), angles);
}

TEST(GizmoMath, EulerZyxRoundTripsThroughAQuaternion) {
    const Vec3 angles{0.3f, -0.5f, 0.7f};
    expect_near(euler_z_y_x_from_quat(quat_from_euler_z_y_x(angles)), angles);
    // 90 degrees about Y sits on the pole: (0, pi / 2, 0).
    expect_near(euler_z_y_x_from_quat(quat_from_angle_axis(std::numbers::pi_v<float> / 2, Vec3{0, 1, 0})), Vec3{0, std::numbers::pi_v<float> / 2, 0});
}

TEST(GizmoMath, QuaternionOfARotationMatrix) {
    // Every branch of the conversion: small and large angles about each axis.
    struct Case {
        float angle;
        Vec3 axis;
    };
    for (const Case& c : std::initializer_list<Case>{{0.4f, {1, 2, 3}},
                                                      {3.0f, {1, 0, 0}},
                                                      {3.0f, {0, 1, 0}},
                                                      {3.0f, {0, 0, 1}},
                                                      {2.5f, {1, -1, 0.2f}}}) {
        SCOPED_TRACE(c.angle);
        const Quat q = quat_from_angle_axis(c.angle, c.axis);
        Mat4 m = mat4_from_quat(q);
        m.m[12] = 5;  // translation and scale play no part
        for (int i = 0; i < 3; ++i) m.m[i] *= 2, m.m[4 + i] *= 2, m.m[8 + i] *= 2;
        const Quat r = quat_from_mat4(m);
        const float sign = (r.w * q.w + r.x * q.x + r.y * q.y + r.z * q.z) < 0 ? -1.0f : 1.0f;
        EXPECT_NEAR(r.w * sign, q.w, 1e-5f);
        EXPECT_NEAR(r.x * sign, q.x, 1e-5f);
        EXPECT_NEAR(r.y * sign, q.y, 1e-5f);
        EXPECT_NEAR(r.z * sign, q.z, 1e-5f);
    }
}

TEST(GizmoMath, RayPlaneNormalisesAndReportsParallelRays) {
    Vec3 n{0, 0, 2};
    Vec3 d{0, 1e-8f, 1};
    Vec3 out;
    EXPECT_EQ(ray_plane_intersection(n, Vec3{0, 0, 5}, Vec3{1, 2, 0}, d, &out), RayPlaneResult::Hit);
    expect_near(out, Vec3{1, 2, 5});
    EXPECT_EQ(n, (Vec3{0, 0, 1}));
    // n . d = 1e-8: parallel; both come back normalised.
    Vec3 n2{0, 0, 3};
    Vec3 d2{4, 0, 1e-8f * 4};
    EXPECT_EQ(ray_plane_intersection(n2, Vec3{}, Vec3{0, 0, 1}, d2, &out), RayPlaneResult::Parallel);
    EXPECT_NEAR(length(n2), 1, 1e-6f);
    EXPECT_NEAR(length(d2), 1, 1e-6f);
    // Behind the origin still counts.
    Vec3 n3{0, 0, 1}, d3{0, 0, 1};
    EXPECT_EQ(ray_plane_intersection(n3, Vec3{}, Vec3{0, 0, 3}, d3, &out), RayPlaneResult::Hit);
    expect_near(out, Vec3{});
}

TEST(GizmoMath, RaySphereTakesTheHitAhead) {
    Vec3 out;
    const Vec3 d = normalize(Vec3{1, 2, 2});
    EXPECT_EQ(ray_sphere_intersection(Vec3{}, 5, Vec3{}, d, &out), RaySphereResult::Hit);
    expect_near(out, d * 5);
    // Ten units away from a unit sphere, pointing away: no hit, nothing written.
    out = Vec3{7, 7, 7};
    EXPECT_EQ(ray_sphere_intersection(Vec3{}, 1, Vec3{0, 0, 10}, Vec3{0, 0, 1}, &out), RaySphereResult::Miss);
    EXPECT_EQ(out, (Vec3{7, 7, 7}));
    // Pointing at it: the near side.
    EXPECT_EQ(ray_sphere_intersection(Vec3{}, 1, Vec3{0, 0, 10}, Vec3{0, 0, -1}, &out), RaySphereResult::Hit);
    expect_near(out, Vec3{0, 0, 1});
    EXPECT_EQ(ray_sphere_intersection(Vec3{}, 1, Vec3{0, 3, 10}, Vec3{0, 0, -1}, &out), RaySphereResult::Miss);
}

TEST(GizmoMath, ScalesAndRotationPartOfAMatrix) {
    Mat4 m = mat4_identity();
    m.m[0] = -2;
    m.m[5] = 3;
    m.m[10] = 1;
    m.m[12] = 5;
    m.m[13] = 6;
    m.m[14] = 7;
    expect_near(mat4_signed_scale(m), Vec3{-2, 3, 1});
    expect_near(mat4_column_lengths(m), Vec3{2, 3, 1});
    const Mat4 r = mat4_rotation_part(m);
    EXPECT_EQ(r.m[12], 0);
    EXPECT_EQ(r.m[13], 0);
    EXPECT_EQ(r.m[14], 0);
    EXPECT_EQ(r.m[15], 1);
    EXPECT_EQ(r.m[0], -1);
    EXPECT_EQ(r.m[5], 1);
    // A rotated, scaled matrix: the rotation comes back.
    Mat4 rot = mat4_from_quat(quat_from_angle_axis(0.6f, Vec3{0, 0, 1}));
    Mat4 scaled = rot;
    for (int i = 0; i < 3; ++i) scaled.m[i] *= 4, scaled.m[4 + i] *= 4, scaled.m[8 + i] *= 4;
    const Mat4 back = mat4_rotation_part(scaled);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(back.m[i], rot.m[i], 1e-6f) << i;
}

TEST(GizmoMath, RotationPartUnderNonUniformScale) {
    // M = R * S with S = diag(2, 3, 0.5) and a translation: the rotation part is R exactly
    // (orthonormal), and the angles and quaternion read from M are R's.
    const Vec3 angles{0.3f, -0.5f, 0.7f};
    const Quat q = quat_from_euler_x_y_z(angles);
    const Mat4 r = mat4_from_quat(q);
    Mat4 s = mat4_identity();
    s.m[0] = 2;
    s.m[5] = 3;
    s.m[10] = 0.5f;
    Mat4 m = mat4_mul(r, s);
    m.m[12] = 4;
    m.m[13] = -1;
    const Mat4 back = mat4_rotation_part(m);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(back.m[i], r.m[i], 1e-6f) << i;
    const Mat4 product = mat4_mul(back, mat4_inverse(back));  // R * R^-1 = I: R^T R = I
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(product.m[i], mat4_identity().m[i], 1e-5f) << i;
    expect_near(euler_x_y_z_from_mat4(m), angles);
    const Quat fromM = quat_from_mat4(m);
    const float sign = fromM.w * q.w < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(fromM.w * sign, q.w, 1e-5f);
    EXPECT_NEAR(fromM.x * sign, q.x, 1e-5f);
    EXPECT_NEAR(fromM.y * sign, q.y, 1e-5f);
    EXPECT_NEAR(fromM.z * sign, q.z, 1e-5f);
    // Each column of the result has unit length; rows would not under this scale.
    for (int c = 0; c < 3; ++c) {
        const float len = std::sqrt(back.at(0, c) * back.at(0, c) + back.at(1, c) * back.at(1, c) +
                                    back.at(2, c) * back.at(2, c));
        EXPECT_NEAR(len, 1.0f, 1e-6f) << c;
    }
}

}  // namespace
}  // namespace Mirn
