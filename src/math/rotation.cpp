#include "math/rotation.h"

#include <cmath>

#include "math/quat.h"
#include "math/r32.h"
#include "math/vec_ops.h"
#include "utils/checked_cast.h"
#include "utils/mirn_assert.h"

namespace Mirn {

namespace {

[[noreturn]] void invalid_enum() { dump_core_and_abort("Invalid enum value"); }

Vec3 stored_angles(const Rotation& r) { return {r.values[0], r.values[1], r.values[2]}; }

Quat stored_quat(const Rotation& r) { return {r.values[0], r.values[1], r.values[2], r.values[3]}; }

bool near4(const Quat& a, const Quat& b) {
    return nearly_equal(a.w, b.w, kNearlyEqualEpsilon) && nearly_equal(a.x, b.x, kNearlyEqualEpsilon) &&
           nearly_equal(a.y, b.y, kNearlyEqualEpsilon) && nearly_equal(a.z, b.z, kNearlyEqualEpsilon);
}

}  // namespace

const char* rotation_kind_name(RotationKind kind) {
    switch (kind) {
        case RotationKind::EulerRad: return "EulerRad";
        case RotationKind::EulerDeg: return "EulerDeg";
        case RotationKind::Quat: return "Quat";
        case RotationKind::Invalid: break;
    }
    return nullptr;
}

Rotation Rotation::identity() { return fromQuaternion(quat_identity()); }

Rotation Rotation::fromEulerRadians(Vec3 radians) {
    return Rotation{RotationKind::EulerRad, {radians.x, radians.y, radians.z, 0}};
}

Rotation Rotation::fromEulerDegrees(Vec3 degrees) {
    return Rotation{RotationKind::EulerDeg, {degrees.x, degrees.y, degrees.z, 0}};
}

Rotation Rotation::fromQuaternion(const Quat& q) { return Rotation{RotationKind::Quat, {q.w, q.x, q.y, q.z}}; }

Quat Rotation::toQuaternion(RotationOrder order) const {
    if (kind == RotationKind::Quat) return stored_quat(*this);
    if (kind != RotationKind::EulerRad && kind != RotationKind::EulerDeg) invalid_enum();
    // Degrees first become radians (x * pi / 180).
    const Vec3 a = toEulerRad();
    const Quat qx = quat_from_angle_axis(a.x, Vec3{1, 0, 0});
    const Quat qy = quat_from_angle_axis(a.y, Vec3{0, 1, 0});
    const Quat qz = quat_from_angle_axis(a.z, Vec3{0, 0, 1});
    // In a product the right factor acts first, so x_y_z (x first) is qz * qy * qx and z_y_x
    // (z first) is qx * qy * qz. The product is not renormalised: the drift over three unit
    // factors stays far below the comparison tolerance.
    switch (order) {
        case RotationOrder::x_y_z: return quat_multiply(quat_multiply(qz, qy), qx);
        case RotationOrder::z_y_x: return quat_multiply(quat_multiply(qx, qy), qz);
    }
    invalid_enum();
}

// Angles computed in double precision (calibration, plug-ins) become single precision here.
// An angle beyond the float range, or NaN, can only come from a broken computation and is
// fatal through the checked cast, whose report names the line below: keep it in place.
// Values within range lose only the precision a float cannot hold.
// (The kind is EulerRad: the angles are kept as given, not turned into a quaternion.)
Rotation Rotation::fromDoubleRadians(double x, double y, double z) {
    return fromEulerRadians(Vec3{MIRN_CAST(r32, x), MIRN_CAST(r32, y), MIRN_CAST(r32, z)});
}

Vec3 Rotation::toEulerRad() const {
    switch (kind) {
        case RotationKind::EulerRad: return stored_angles(*this);
        case RotationKind::EulerDeg: return degrees_to_radians(stored_angles(*this));
        case RotationKind::Quat: return euler_z_y_x_from_quat(stored_quat(*this));
        case RotationKind::Invalid: break;
    }
    invalid_enum();
}

Vec3 Rotation::toEulerDeg() const {
    if (kind == RotationKind::EulerDeg) return stored_angles(*this);
    return radians_to_degrees(toEulerRad());
}

bool Rotation::isIdentity() const {
    switch (kind) {
        case RotationKind::EulerRad:
        case RotationKind::EulerDeg: return values[0] == 0 && values[1] == 0 && values[2] == 0;
        case RotationKind::Quat: return values[0] == 1 && values[1] == 0 && values[2] == 0 && values[3] == 0;
        case RotationKind::Invalid: break;
    }
    invalid_enum();
}

bool Rotation::isFinite() const {
    const int used = kind == RotationKind::Quat ? 4 : 3;
    for (int i = 0; i < used; ++i)
        if (!std::isfinite(values[i])) return false;
    return true;
}

bool Rotation::operator==(const Rotation& other) const {
    if (kind != other.kind) {
        return near4(toQuaternion(RotationOrder::z_y_x), other.toQuaternion(RotationOrder::z_y_x));
    }
    switch (kind) {
        case RotationKind::Invalid: return false;
        case RotationKind::EulerRad:
        case RotationKind::EulerDeg:
            return nearly_equal(values[0], other.values[0], kNearlyEqualEpsilon) &&
                   nearly_equal(values[1], other.values[1], kNearlyEqualEpsilon) &&
                   nearly_equal(values[2], other.values[2], kNearlyEqualEpsilon);
        case RotationKind::Quat: return near4(stored_quat(*this), stored_quat(other));
    }
    invalid_enum();
}

}  // namespace Mirn
