#pragma once
// Mirn::Rotation: an orientation kept in the form the user entered it (Euler angles in radians,
// Euler angles in degrees, or a quaternion), converted to an actual rotation only together with
// an explicit Mirn::RotationOrder, which settings store beside it ("rotation" and
// "rotation_order"). Plain trivially copyable record; any thread.

#include <cstdint>

#include "math/vec.h"

namespace Mirn {

// Stored as i32. Invalid (0) is the kind of a cleared record. The names "EulerRad", "EulerDeg"
// and "Quat" are also the words under which settings files know these forms.
enum class RotationKind : int32_t { Invalid = 0, EulerRad = 1, EulerDeg = 2, Quat = 3 };

// Order in which the three Euler rotations are applied, first to last (settings words "x_y_z"
// and "z_y_x").
enum class RotationOrder : int32_t { x_y_z = 0, z_y_x = 1 };

// "EulerRad", "EulerDeg", "Quat"; nullptr for Invalid and unknown kinds.
const char* rotation_kind_name(RotationKind kind);

struct Rotation {
    RotationKind kind = RotationKind::Invalid;
    // EulerRad / EulerDeg: angles about x, y, z in the first three, the fourth 0.
    // Quat: w, x, y, z.
    float values[4] = {};

    // Quat (1, 0, 0, 0).
    static Rotation identity();
    static Rotation fromEulerRadians(Vec3 radians);
    static Rotation fromEulerDegrees(Vec3 degrees);
    static Rotation fromQuaternion(const Quat& q);
    // Each angle through the checked cast to r32: a value beyond the float range is fatal.
    static Rotation fromDoubleRadians(double x, double y, double z);

    // Euler kinds: qz*qy*qx for x_y_z (x acts first), qx*qy*qz for z_y_x; not renormalised.
    // Quat: the stored quaternion whatever the order. Unknown kind or order: fatal
    // "Invalid enum value".
    Quat toQuaternion(RotationOrder order) const;
    // Quat kind gives the z_y_x angles (q = qx * qy * qz), whatever order the caller uses.
    Vec3 toEulerDeg() const;
    Vec3 toEulerRad() const;
    // Exactly zero angles or exactly (1, 0, 0, 0); -0 counts as zero, NaN does not.
    bool isIdentity() const;
    // No infinity or NaN among the values that the kind uses.
    bool isFinite() const;

    // Same kind: values pairwise within 1.1920929e-4 (q and -q differ; two Invalid records
    // are never equal). Different kinds: both as quaternions in z_y_x order, compared alike.
    bool operator==(const Rotation& other) const;
    bool operator!=(const Rotation& other) const { return !(*this == other); }
};

}  // namespace Mirn
