/*
 * Checks conversions between Euler angles and quaternions against an independent reference, then
 * the comparisons and the inputs that end the process. The main test rotates a few vectors both
 * with the quaternion and with double precision matrices, so a quaternion is judged by what it
 * does to vectors. Angles go in through the fromEuler functions and come back from a quaternion as
 * z_y_x angles, whichever order built it. The death tests expect SIGTRAP together with a message,
 * so they need a platform with POSIX signals.
 */
#include "math/rotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <limits>
#include <numbers>

#include "math/quat.h"
#include "math/vec_ops.h"

namespace {

using Mirn::Quat;
using Mirn::Rotation;
using Mirn::RotationKind;
using Mirn::RotationOrder;
using Mirn::Vec3;

// Independent reference: elementary rotation matrices in double precision, applied to v one
// after the other in the given order.
struct D3 {
    double x, y, z;
};
// A positive angle turns counterclockwise about the axis: by pi/2, rot_x takes (0, 1, 0) to (0, 0,
// 1), rot_y takes (0, 0, 1) to (1, 0, 0) and rot_z takes (1, 0, 0) to (0, 1, 0).
D3 rot_x(D3 v, double a) { return {v.x, std::cos(a) * v.y - std::sin(a) * v.z, std::sin(a) * v.y + std::cos(a) * v.z}; }
D3 rot_y(D3 v, double a) { return {std::cos(a) * v.x + std::sin(a) * v.z, v.y, -std::sin(a) * v.x + std::cos(a) * v.z}; }
D3 rot_z(D3 v, double a) { return {std::cos(a) * v.x - std::sin(a) * v.y, std::sin(a) * v.x + std::cos(a) * v.y, v.z}; }

D3 reference_rotate(D3 v, D3 radians, RotationOrder order) {
    // The innermost call acts first, so x_y_z turns about the fixed x axis, then y, then z. Any
    // other value falls through to the reverse order, so a new RotationOrder would need its own
    // branch here and in order_name.
    if (order == RotationOrder::x_y_z) return rot_z(rot_y(rot_x(v, radians.x), radians.y), radians.z);
    return rot_x(rot_y(rot_z(v, radians.z), radians.y), radians.x);
}

void expect_rotates_like(const Quat& q, D3 radians, RotationOrder order) {
    // The images of the three unit vectors determine the rotation; the fourth vector mixes all
    // components. Comparing rotated vectors lets q and -q both pass, since they rotate alike.
    for (D3 v : {D3{1, 0, 0}, D3{0, 1, 0}, D3{0, 0, 1}, D3{0.3, -0.5, 0.8}}) {
        const D3 want = reference_rotate(v, radians, order);
        const Vec3 got = Mirn::quat_rotate(q, Vec3{float(v.x), float(v.y), float(v.z)});
        EXPECT_NEAR(got.x, want.x, 2e-6);
        EXPECT_NEAR(got.y, want.y, 2e-6);
        EXPECT_NEAR(got.z, want.z, 2e-6);
    }
}

const char* order_name(RotationOrder o) { return o == RotationOrder::x_y_z ? "x_y_z" : "z_y_x"; }

TEST(Rotation, EulerToQuaternionAndBackInEveryOrder) {
    // Besides single axes and mixed signs, the y angles come close to the pole at pi/2 (1.5) and
    // go past it (2.0).
    const D3 cases[] = {{0, 0, 0},        {0.3, 0, 0},        {0, -0.7, 0},    {0, 0, 2.5},   {0.3, 0.4, 0.5},
                        {-1.2, 0.9, 2.8}, {3.0, -1.4, -3.0}, {0.1, 1.5, 0.2}, {2.0, 2.0, 2.0}, {-0.5, -1.0, 1.5}};
    for (RotationOrder order : {RotationOrder::x_y_z, RotationOrder::z_y_x}) {
        for (const D3& c : cases) {
            SCOPED_TRACE(testing::Message() << order_name(order) << " (" << c.x << ", " << c.y << ", " << c.z << ")");
            const Vec3 rad{float(c.x), float(c.y), float(c.z)};
            const Quat q = Rotation::fromEulerRadians(rad).toQuaternion(order);
            EXPECT_NEAR(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z, 1.0, 1e-6);
            expect_rotates_like(q, c, order);

            // The same angles in degrees give the same quaternion.
            const Quat qd = Rotation::fromEulerDegrees(Mirn::radians_to_degrees(rad)).toQuaternion(order);
            EXPECT_NEAR(qd.w, q.w, 1e-6);
            EXPECT_NEAR(qd.x, q.x, 1e-6);
            EXPECT_NEAR(qd.y, q.y, 1e-6);
            EXPECT_NEAR(qd.z, q.z, 1e-6);

            // Back to Euler: the quaternion form reports z_y_x angles, which rebuild the same
            // rotation in z_y_x order whatever order made it.
            const Rotation asQuat = Rotation::fromQuaternion(q);
            const Vec3 back = asQuat.toEulerRad();
            const Quat rebuilt = Rotation::fromEulerRadians(back).toQuaternion(RotationOrder::z_y_x);
            expect_rotates_like(rebuilt, c, order);
            // The bounds are strict, so {3.0, -1.4, -3.0} is left out along with the two cases
            // whose y is 1.5 and 2.0. Past the pole, angles are not unique: (2, 2, 2) is the same
            // z_y_x rotation as (2 - pi, pi - 2, 2 - pi), about (-1.14, 1.14, -1.14). Such cases
            // are held only to the rebuilt rotation above.
            if (order == RotationOrder::z_y_x && std::fabs(c.y) < 1.4 && std::fabs(c.x) < 3 && std::fabs(c.z) < 3) {
                // Away from the poles and the wrap, the z_y_x angles come back as given.
                EXPECT_NEAR(back.x, c.x, 1e-5);
                EXPECT_NEAR(back.y, c.y, 1e-5);
                EXPECT_NEAR(back.z, c.z, 1e-5);
            }
            const Vec3 backDeg = asQuat.toEulerDeg();
            EXPECT_NEAR(backDeg.x, back.x * 180 / std::numbers::pi, 1e-3);
            EXPECT_NEAR(backDeg.y, back.y * 180 / std::numbers::pi, 1e-3);
            EXPECT_NEAR(backDeg.z, back.z * 180 / std::numbers::pi, 1e-3);
        }
    }
}

TEST(Rotation, QuaternionKindIgnoresOrder) {
    const Quat q{0.5f, 0.5f, -0.5f, 0.5f};
    for (RotationOrder order : {RotationOrder::x_y_z, RotationOrder::z_y_x}) {
        EXPECT_EQ(Rotation::fromQuaternion(q).toQuaternion(order), q);
    }
}

TEST(Rotation, OrdersDiffer) {
    // With these angles x_y_z takes (1, 0, 0) to (0, 0, -1), while z_y_x takes it on to (0, 1, 0).
    // The two quaternions share w, x and y up to a common sign and differ in the sign of z, so all
    // four components have to be compared.
    const Rotation r = Rotation::fromEulerDegrees(Vec3{90, 90, 0});
    const Quat a = r.toQuaternion(RotationOrder::x_y_z);
    const Quat b = r.toQuaternion(RotationOrder::z_y_x);
    EXPECT_FALSE(std::fabs(a.w - b.w) < 1e-3 && std::fabs(a.x - b.x) < 1e-3 && std::fabs(a.y - b.y) < 1e-3 &&
                 std::fabs(a.z - b.z) < 1e-3);
}

TEST(Rotation, EulerKindsConvertUnits) {
    // Unit conversion does not wrap: -pi must give -180, not the equivalent 180.
    const Vec3 deg = Rotation::fromEulerRadians(Vec3{float(std::numbers::pi / 2), 0, float(-std::numbers::pi)}).toEulerDeg();
    EXPECT_NEAR(deg.x, 90, 1e-4);
    EXPECT_NEAR(deg.z, -180, 1e-4);
    const Vec3 rad = Rotation::fromEulerDegrees(Vec3{45, -90, 0}).toEulerRad();
    EXPECT_NEAR(rad.x, std::numbers::pi / 4, 1e-6);
    EXPECT_NEAR(rad.y, -std::numbers::pi / 2, 1e-6);
    // Reading angles back in the unit they were given in is held to EXPECT_EQ, as no conversion
    // should add rounding.
    EXPECT_EQ(Rotation::fromEulerDegrees(Vec3{1, 2, 3}).toEulerDeg(), (Vec3{1, 2, 3}));
    EXPECT_EQ(Rotation::fromEulerRadians(Vec3{1, 2, 3}).toEulerRad(), (Vec3{1, 2, 3}));
}

TEST(Rotation, PoleTakesNearSingularBranch) {
    // A quaternion holds half the angle, so pi/4 here makes a turn of 90 degrees about y. At that
    // pole x and z turn about the same line and only their combination is determined; the expected
    // answer has both at 0.
    const float h = float(std::numbers::pi / 4);
    const Vec3 deg = Rotation::fromQuaternion(Quat{std::cos(h), 0, std::sin(h), 0}).toEulerDeg();
    EXPECT_NEAR(deg.x, 0, 1e-4);
    EXPECT_NEAR(deg.y, 90, 1e-4);
    EXPECT_NEAR(deg.z, 0, 1e-4);
    const Vec3 down = Rotation::fromQuaternion(Quat{std::cos(h), 0, -std::sin(h), 0}).toEulerDeg();
    EXPECT_NEAR(down.y, -90, 1e-4);
}

TEST(Rotation, Identity) {
    struct Case {
        const char* name;
        Rotation r;
        bool identity;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Identity is judged by exact stored values, not by the effect: -0.0 equals 0 and passes, a
    // NaN fails, and so does the quaternion (-1, 0, 0, 0) although it rotates nothing.
    for (const Case& c : {Case{"identity record", Rotation::identity(), true},
                          Case{"deg zero", Rotation::fromEulerDegrees(Vec3{0, 0, 0}), true},
                          Case{"rad negative zero", Rotation::fromEulerRadians(Vec3{-0.0f, 0, -0.0f}), true},
                          Case{"deg tiny", Rotation::fromEulerDegrees(Vec3{0, 0, 0.0001f}), false},
                          Case{"rad nan", Rotation::fromEulerRadians(Vec3{nan, 0, 0}), false},
                          Case{"quat minus one", Rotation::fromQuaternion(Quat{-1, 0, 0, 0}), false},
                          Case{"quat nearly", Rotation::fromQuaternion(Quat{1, 1e-7f, 0, 0}), false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.r.isIdentity(), c.identity);
    }
    EXPECT_EQ(Rotation::identity().kind, RotationKind::Quat);
}

TEST(Rotation, Equality) {
    // Sine and cosine of 45 degrees, the half angle of the 90 degree turn about x used below.
    const float s = std::sin(float(std::numbers::pi / 4)), co = std::cos(float(std::numbers::pi / 4));
    struct Case {
        const char* name;
        Rotation a, b;
        bool equal;
    };
    // Different kinds are converted before comparing, while equal kinds compare their stored
    // numbers, so 360 and 0 degrees differ. The tolerance lies between 0.0001 and 0.001 for
    // degrees. Two cleared rotations are unequal even though their contents match, so == is not
    // reflexive for them.
    for (const Case& c : {
             Case{"deg vs rad", Rotation::fromEulerDegrees(Vec3{90, 0, 0}), Rotation::fromEulerRadians(Vec3{float(std::numbers::pi / 2), 0, 0}), true},
             Case{"deg vs quat", Rotation::fromEulerDegrees(Vec3{90, 0, 0}), Rotation::fromQuaternion(Quat{co, s, 0, 0}), true},
             Case{"quat vs -quat", Rotation::identity(), Rotation::fromQuaternion(Quat{-1, 0, 0, 0}), false},
             Case{"two cleared", Rotation{}, Rotation{}, false},
             Case{"within tolerance", Rotation::fromEulerDegrees(Vec3{10, 20, 30}), Rotation::fromEulerDegrees(Vec3{10.0001f, 20, 30}), true},
             Case{"beyond tolerance", Rotation::fromEulerDegrees(Vec3{10, 20, 30}), Rotation::fromEulerDegrees(Vec3{10.001f, 20, 30}), false},
             Case{"same kind compares angles", Rotation::fromEulerDegrees(Vec3{360, 0, 0}), Rotation::fromEulerDegrees(Vec3{0, 0, 0}), false},
             Case{"fourth value ignored", Rotation{RotationKind::EulerRad, {1, 2, 3, 4}}, Rotation{RotationKind::EulerRad, {1, 2, 3, 0}}, true},
         }) {
        SCOPED_TRACE(c.name);
        // Each pair is also checked swapped and with !=, so the operators must stay symmetric and
        // exact opposites.
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.a != c.b, !c.equal);
        EXPECT_EQ(c.b == c.a, c.equal);
    }
}

TEST(Rotation, FromDoubleRadiansAndFiniteness) {
    // 1.0, -2.0 and 0.5 have exact float forms, so narrowing loses nothing and EXPECT_EQ can be
    // used.
    const Rotation r = Rotation::fromDoubleRadians(1.0, -2.0, 0.5);
    EXPECT_EQ(r.kind, RotationKind::EulerRad);
    EXPECT_EQ(r.toEulerRad(), (Vec3{1, -2, 0.5f}));
    EXPECT_TRUE(r.isFinite());
    EXPECT_FALSE(Rotation::fromEulerDegrees(Vec3{0, std::numeric_limits<float>::infinity(), 0}).isFinite());
    EXPECT_FALSE(Rotation::fromQuaternion(Quat{1, 0, 0, std::numeric_limits<float>::quiet_NaN()}).isFinite());
    EXPECT_STREQ(Mirn::rotation_kind_name(RotationKind::EulerDeg), "EulerDeg");
    EXPECT_STREQ(Mirn::rotation_kind_name(RotationKind::EulerRad), "EulerRad");
    EXPECT_STREQ(Mirn::rotation_kind_name(RotationKind::Quat), "Quat");
    // An invalid kind has no name, so callers must expect a null pointer before printing the
    // result.
    EXPECT_EQ(Mirn::rotation_kind_name(RotationKind::Invalid), nullptr);
}

TEST(RotationDeathTest, InvalidKindsAndOrdersAreFatal) {
    // EXPECT_EXIT runs each statement in a child process, so the trap ends only that child; the
    // text is a pattern matched against its stderr.
    const auto trap = testing::KilledBySignal(SIGTRAP);
    const Rotation cleared{};
    const Rotation deg = Rotation::fromEulerDegrees(Vec3{1, 2, 3});
    EXPECT_EXIT(cleared.toQuaternion(RotationOrder::x_y_z), trap, "Invalid enum value");
    EXPECT_EXIT(deg.toQuaternion(static_cast<RotationOrder>(2)), trap, "Invalid enum value");
    EXPECT_EXIT(cleared.toEulerDeg(), trap, "Invalid enum value");
    EXPECT_EXIT(cleared.isIdentity(), trap, "Invalid enum value");
    // A cleared rotation against a valid one is fatal, unlike the two cleared ones in the Equality
    // test, which compare as unequal.
    EXPECT_EXIT((void)(cleared == deg), trap, "Invalid enum value");
    const Rotation bogus{static_cast<RotationKind>(7), {}};
    EXPECT_EXIT((void)(bogus == bogus), trap, "Invalid enum value");
    // 1e39 is above the largest float, about 3.4e38. The pattern includes a source position, so
    // moving that cast within rotation.cpp means updating the number here.
    EXPECT_EXIT(Rotation::fromDoubleRadians(1e39, 0, 0), trap, "\\[rotation.cpp:74\\] Unable to cast .* to r32");
}

}  // namespace
