// The gizmo's drags: from the snapshot taken at drag start and the current mouse ray to the
// entity's new `position`, `pre_rotation` and `scale`. Nothing non-finite is ever written.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/scene_events.h"
#include "generated_settings/entity_settings.h"
#include "gui/gizmo/gizmo.h"
#include "gui/gizmo/gizmo_math.h"
#include "math/mat4.h"
#include "math/quat.h"
#include "math/r32.h"
#include "math/vec_ops.h"

namespace Mirn {

namespace {

// Raised every frame of a drag: the desktop camera holds its mouse navigation.
constexpr int32_t kEventManipulating = 1;
// The 3D mouse turns by this many radians per device unit and frame.
constexpr float kCadPuckRotationStep = 5e-5f;
// The 3D mouse's movement scales with the frame time, held to this range so that a stalled
// frame does not throw the entity away.
constexpr double kCadPuckMaxFrameTime = 0.1;

Vec3 column(const Mat4& m, int c) { return Vec3{m.m[c * 4], m.m[c * 4 + 1], m.m[c * 4 + 2]}; }

Mat4 diagonal(Vec3 d) {
    Mat4 m = mat4_identity();
    m.m[0] = d.x;
    m.m[5] = d.y;
    m.m[10] = d.z;
    return m;
}

Vec3 divide(Vec3 a, Vec3 b) { return Vec3{a.x / b.x, a.y / b.y, a.z / b.z}; }

void raise_manipulating(const GizmoFrame& frame) {
    if (frame.events != nullptr) frame.events->raise(kEventManipulating);
}

// Azimuth in [0, 2 pi), measured from +Z towards +X; 0 straight above or below.
float azimuth(Vec3 v) {
    const float horizontal = std::sqrt(v.x * v.x + v.z * v.z);
    if (horizontal < 1e-12f) return 0;
    const float phi = std::acos(std::clamp(v.z / horizontal, -1.0f, 1.0f));
    return v.x < 0 ? 2 * std::numbers::pi_v<float> - phi : phi;
}

// Angle from +Y.
float polar(Vec3 v) { return std::acos(std::clamp(v.y / length(v), -1.0f, 1.0f)); }

Mat4 mul(const Mat4& a, const Mat4& b) { return mat4_mul(a, b); }
Mat4 mul(const Mat4& a, const Mat4& b, const Mat4& c) { return mat4_mul(mat4_mul(a, b), c); }

// A rotation matrix as stored: Euler degrees in the record's order, and the quaternion those
// degrees stand for (what the next frame's local transform is built from).
struct StoredRotation {
    Vec3 degrees;
    Quat quat;
};

StoredRotation stored_rotation(const Mat4& rotation, RotationOrder order) {
    const Vec3 radians = order == RotationOrder::x_y_z ? euler_x_y_z_from_mat4(rotation)
                                                       : euler_z_y_x_from_quat(quat_from_mat4(rotation));
    const Vec3 degrees = radians_to_degrees(radians);
    const Vec3 back = degrees_to_radians(degrees);
    return StoredRotation{degrees, order == RotationOrder::x_y_z ? quat_from_euler_x_y_z(back)
                                                                 : quat_from_euler_z_y_x(back)};
}

}  // namespace

// ---- Translate ------------------------------------------------------------------------------------

Vec3 Gizmo::axisDragDisplacement(const Ray& mouse, Vec3 axis) {
    const Vec3 n = normalize(axis);
    const Vec3 c = translation_of(dragStartWorld_);
    // The drag plane contains the axis and faces the drag-start ray origin.
    const Vec3 v = normalize(dragStartRay_.origin - c);
    Vec3 m = normalize(v - n * (dot(v, n) / dot(n, n)));
    Vec3 d0 = dragStartRay_.direction;
    Vec3 p1, p2;
    if (ray_plane_intersection(m, c, dragStartRay_.origin, d0, &p1) == RayPlaneResult::Parallel) {
        return lastAxisDisplacement_;
    }
    Vec3 d = mouse.direction;
    if (ray_plane_intersection(m, c, mouse.origin, d, &p2) == RayPlaneResult::Parallel) return lastAxisDisplacement_;
    // Points far along the axis (beyond the +-200 ends) come from rays almost along it: keep
    // the entity where the last accepted frame put it.
    const float uD = std::fabs(dot(d, n));
    const float uPlus = std::fabs(dot(n, normalize(c + n * 200 - mouse.origin)));
    const float uMinus = std::fabs(dot(n, normalize(c - n * 200 - mouse.origin)));
    const float dn = dot(d, n);
    const bool accepted = dot(m, d) < 0 && ((dn < 0 && uPlus > uD) || (dn > 0 && uMinus > uD));
    if (!accepted) return lastAxisDisplacement_;
    lastAxisDisplacement_ = p2 - p1;
    return lastAxisDisplacement_;
}

void Gizmo::manipulateTranslate(const GizmoFrame& frame, Config::EntitySettings& settings) {
    if (!dragging_) return;
    raise_manipulating(frame);
    const Vec3 parentScale = mat4_column_lengths(dragStartParentWorld_);
    Vec3 d;
    switch (active_) {
        case GizmoHandle::TranslateX:
        case GizmoHandle::TranslateY:
        case GizmoHandle::TranslateZ: {
            const int i = static_cast<int>(active_) - 1;
            const Vec3 n = column(dragStartWorld_, i);
            const Vec3 delta = axisDragDisplacement(frame.mouseRay, n);
            const float along = dot(delta, n / length(n)) / component(parentScale, i);
            d = i == 0 ? Vec3{along, 0, 0} : (i == 1 ? Vec3{0, along, 0} : Vec3{0, 0, along});
            break;
        }
        case GizmoHandle::TranslateCenter: {
            // The box stays at the grabbed distance along the mouse ray.
            const float l = dragStartDistance_;
            if (std::fabs(l) < kGizmoEpsilon) break;
            const Ray& r0 = dragStartRay_;
            const Vec3 delta = (frame.mouseRay.origin + normalize(frame.mouseRay.direction) * l) -
                               (r0.origin + normalize(r0.direction) * l);
            const Mat4 r0Inverse = mat4_inverse(mat4_rotation_part(dragStartWorld_));
            d = divide(mat4_transform_dir(r0Inverse, delta), parentScale);
            break;
        }
        default:
            // A drag of another mode's handle (the mode changed under it): it ends here.
            endDrag();
            return;
    }
    if (!is_finite(d)) return;
    applyTranslation(d, frame, settings);
}

void Gizmo::applyTranslation(Vec3 d, const GizmoFrame& frame, Config::EntitySettings& settings) const {
    // The local displacement turned into the position's space by the drag-start pre-rotation
    // and the extra transform's rotation.
    const Mat4 a = mul(mat4_from_quat(dragStartPreRotation_), mat4_rotation_part(frame.extra));
    const Vec3 position = dragStartPosition_ + mat4_transform_dir(a, d);
    if (!is_finite(position)) return;
    // An entity that starts within the +-200 box stays within 200 of the viewer.
    const Vec3 p0 = dragStartPosition_;
    const bool startedNear = std::fabs(p0.x) <= 200 && std::fabs(p0.y) <= 200 && std::fabs(p0.z) <= 200;
    if (startedNear && length(position - frame.pointerRay.origin) > 200) return;
    settings.position = position;
}

// ---- Spherical translate ----------------------------------------------------------------------------

void Gizmo::manipulateSphericalTranslate(const GizmoFrame& frame, Config::EntitySettings& settings) {
    if (!dragging_) return;
    raise_manipulating(frame);
    const Vec3 viewer = frame.pointerRay.origin;
    const Vec3 c = translation_of(dragStartWorld_);
    const float radius = length(c - viewer);
    Vec3 p1, p2;
    if (ray_sphere_intersection(viewer, radius, dragStartRay_.origin, dragStartRay_.direction, &p1) !=
            RaySphereResult::Hit ||
        ray_sphere_intersection(viewer, radius, frame.mouseRay.origin, frame.mouseRay.direction, &p2) !=
            RaySphereResult::Hit) {
        return;
    }
    // Angles around the viewer: the target keeps the distance of the mouse point and takes the
    // azimuth, the elevation or both from it.
    const float phiC = azimuth(c - viewer), thetaC = polar(c - viewer);
    const float phiP = azimuth(p2 - viewer), thetaP = polar(p2 - viewer);
    const float f = length(p2 - viewer);
    Vec3 target;
    float yaw = 0, pitch = 0;
    switch (active_) {
        case GizmoHandle::SphericalHorizontal:
            target = viewer + Vec3{std::sin(thetaC) * std::sin(phiP), std::cos(thetaC), std::sin(thetaC) * std::cos(phiP)} * f;
            yaw = phiP - phiC;
            break;
        case GizmoHandle::SphericalVertical:
            target = viewer + Vec3{std::sin(thetaP) * std::sin(phiC), std::cos(thetaP), std::sin(thetaP) * std::cos(phiC)} * f;
            pitch = thetaC - thetaP;
            break;
        case GizmoHandle::SphericalCenter:
            target = p2;
            yaw = phiP - phiC;
            pitch = thetaC - thetaP;
            break;
        default:
            endDrag();
            return;
    }
    const Mat4 r0Inverse = mat4_inverse(mat4_rotation_part(dragStartWorld_));
    const Vec3 d = divide(mat4_transform_dir(r0Inverse, target - c), mat4_column_lengths(dragStartParentWorld_));
    // Turn the entity with its move so that it keeps facing the viewer: yaw about the world's
    // up and pitch about the horizontal tangent, both seen in the entity's own axes.
    const Vec3 up{0, 1, 0};
    Vec3 right = cross(c - viewer, up);
    right = length(right) > 1e-6f ? normalize(right) : Vec3{1, 0, 0};
    const Vec3 c0 = normalize(column(dragStartWorld_, 0)), c1 = normalize(column(dragStartWorld_, 1)),
               c2 = normalize(column(dragStartWorld_, 2));
    const Vec3 upLocal{dot(c0, up), dot(c1, up), dot(c2, up)};
    const Vec3 rightLocal{dot(c0, right), dot(c1, right), dot(c2, right)};
    Quat delta = quat_identity();
    if (yaw != 0) delta = quat_multiply(delta, quat_from_angle_axis(yaw, upLocal));
    if (pitch != 0) delta = quat_multiply(delta, quat_from_angle_axis(pitch, rightLocal));
    if (!is_finite(d) || !is_finite(delta)) return;
    applyMove(d, delta, frame.extra, settings);
}

// ---- Rotate -----------------------------------------------------------------------------------------

void Gizmo::manipulateRotate(const GizmoFrame& frame, Config::EntitySettings& settings) {
    if (!dragging_) return;
    raise_manipulating(frame);
    const Vec3 c1 = column(dragStartWorld_, 1), c2 = column(dragStartWorld_, 2);
    Vec3 n, e;
    switch (active_) {
        case GizmoHandle::RotateX:
            n = cross(c1, c2);
            e = Vec3{1, 0, 0};
            break;
        case GizmoHandle::RotateY:
            n = c1;
            e = Vec3{0, 1, 0};
            break;
        case GizmoHandle::RotateZ:
            n = c2;
            e = Vec3{0, 0, 1};
            break;
        default:
            endDrag();
            return;
    }
    // The angle about the ring's axis from the grab point to the current point, always measured
    // from the drag start.
    const Vec3 c = translation_of(dragStartWorld_);
    Vec3 d0 = dragStartRay_.direction, d = frame.mouseRay.direction;
    Vec3 p1, p2;
    if (ray_plane_intersection(n, c, dragStartRay_.origin, d0, &p1) == RayPlaneResult::Parallel) return;
    if (ray_plane_intersection(n, c, frame.mouseRay.origin, d, &p2) == RayPlaneResult::Parallel) return;
    const Vec3 g = normalize(p1 - c);
    const Vec3 b1 = normalize(cross(n, g));
    const Vec3 b2 = normalize(cross(b1, n));
    const auto angle = [&](Vec3 p) { return rad_to_deg(std::atan2(dot(b2, p - c), dot(b1, p - c))); };
    const float degrees = wrap_degrees(angle(p1), angle(p2));
    if (!std::isfinite(degrees)) return;
    applyRotation(quat_from_angle_axis(deg_to_rad(degrees), e), frame, settings);
}

void Gizmo::applyRotation(const Quat& delta, const GizmoFrame& frame, Config::EntitySettings& settings) const {
    // A rotation about the entity's own axis (as the extra transform turns it).
    const Mat4 rq0 = mat4_from_quat(dragStartPreRotation_);
    const Mat4 re = mat4_rotation_part(frame.extra);
    const Mat4 n = mul(mul(rq0, re), mat4_from_quat(delta), mat4_inverse(re));
    const StoredRotation stored = stored_rotation(n, settings.pre_rotation_order);
    // The point on which the extra transform sits stays in place.
    const Vec3 e0 = Vec3{dragStartScale_.x * frame.extra.m[12], dragStartScale_.y * frame.extra.m[13],
                         dragStartScale_.z * frame.extra.m[14]};
    const Vec3 position = dragStartPosition_ + quat_rotate(dragStartPreRotation_, e0) - quat_rotate(stored.quat, e0);
    if (!is_finite(stored.degrees) || !is_finite(position)) return;
    settings.pre_rotation = Rotation::fromEulerDegrees(stored.degrees);
    settings.position = position;
}

void Gizmo::applyMove(Vec3 d, const Quat& delta, const Mat4& extra, Config::EntitySettings& settings) const {
    const Mat4 rq0 = mat4_from_quat(dragStartPreRotation_);
    const Mat4 re = mat4_rotation_part(extra);
    const Mat4 rotation = mul(mul(rq0, re), mat4_from_quat(delta), mat4_inverse(re));
    const StoredRotation stored = stored_rotation(rotation, settings.pre_rotation_order);
    // M: the scale left in S0 * E once its rotations are taken out; the move happens in the
    // frame in which the entity's axes are unscaled.
    const Mat4 s0 = diagonal(dragStartScale_);
    const Mat4 rs = mat4_rotation_part(s0);
    const Mat4 dScale = diagonal(mat4_signed_scale(mul(s0, extra, mat4_inverse(mul(rs, re)))));
    const Mat4 m = mul(s0, extra, mat4_inverse(dScale));
    const Mat4 moved = mul(mul(mat4_translation(dragStartPosition_), rq0, m),
                           mul(mat4_translation(d), mat4_from_quat(delta), mat4_inverse(m)),
                           mat4_inverse(mat4_from_quat(stored.quat)));
    const Vec3 position = translation_of(moved);
    if (!is_finite(stored.degrees) || !is_finite(position)) return;
    settings.pre_rotation = Rotation::fromEulerDegrees(stored.degrees);
    settings.position = position;
}

// ---- Scale ------------------------------------------------------------------------------------------

void Gizmo::manipulateScale(const GizmoFrame& frame, Config::EntitySettings& settings) {
    if (!dragging_) return;
    raise_manipulating(frame);
    const Vec3 c = translation_of(dragStartWorld_);
    Vec3 normal = dragStartRay_.origin - c;
    Vec3 d0 = dragStartRay_.direction, d = frame.mouseRay.direction;
    Vec3 p1, p2;
    if (ray_plane_intersection(normal, c, dragStartRay_.origin, d0, &p1) == RayPlaneResult::Parallel) return;
    if (ray_plane_intersection(normal, c, frame.mouseRay.origin, d, &p2) == RayPlaneResult::Parallel) return;
    const Vec3 c1 = column(dragStartWorld_, 1), c2 = column(dragStartWorld_, 2);
    Vec3 axis;
    int i = 0;
    switch (active_) {
        case GizmoHandle::ScaleX:
            axis = normalize(cross(c1, c2));
            i = 0;
            break;
        case GizmoHandle::ScaleY:
            axis = c1 / length(c1);
            i = 1;
            break;
        case GizmoHandle::ScaleZ:
            axis = c2 / length(c2);
            i = 2;
            break;
        default:
            endDrag();
            return;
    }
    const float ratio = dot(p2 - c, axis) / dot(p1 - c, axis);
    // Across the centre (negative), exactly at it (zero: a degenerate scale) or undefined: the
    // last accepted factors stay.
    const bool rejected = !std::isfinite(ratio) || ratio <= 0;
    Vec3 factors;
    if (settings.lock_scale) {
        factors = rejected ? lastScaleFactors_ : Vec3{ratio, ratio, ratio};
    } else {
        factors = Vec3{1, 1, 1};
        const float fi = rejected ? component(lastScaleFactors_, i) : ratio;
        factors = i == 0 ? Vec3{fi, 1, 1} : (i == 1 ? Vec3{1, fi, 1} : Vec3{1, 1, fi});
    }
    if (!is_finite(factors)) return;
    if (!rejected) lastScaleFactors_ = factors;
    applyScale(factors, frame, settings);
}

void Gizmo::applyScale(Vec3 factors, const GizmoFrame& frame, Config::EntitySettings& settings) const {
    const Mat4 m = mul(diagonal(dragStartScale_), frame.extra, mul(diagonal(factors), mat4_inverse(frame.extra)));
    Vec3 scale = mat4_signed_scale(m);
    // The position moves only when the extra transform has a translation.
    const Vec3 position = dragStartPosition_ + quat_rotate(dragStartPreRotation_, translation_of(m));
    if (!is_finite(scale) || !is_finite(position)) return;
    const Vec3 s0 = dragStartScale_;
    if (s0.x <= 100 && s0.y <= 100 && s0.z <= 100) {
        scale = Vec3{std::min(scale.x, 100.0f), std::min(scale.y, 100.0f), std::min(scale.z, 100.0f)};
    }
    settings.scale = scale;
    settings.position = position;
}

// ---- 3D mouse ---------------------------------------------------------------------------------------

void Gizmo::manipulateCadPuck(const GizmoFrame& frame, Config::EntitySettings& settings) {
    if (cadPuck_ == nullptr) return;
    float motion[6] = {};
    cadPuck_->getMotion(motion);
    // A device at rest changes nothing: the record is not rewritten.
    if (std::all_of(motion, motion + 6, [](float v) { return v == 0; })) return;
    raise_manipulating(frame);
    const Vec3 dir = frame.pointerRay.direction;
    const float len = length(dir);
    // Horizontal right and forward of the view; they shrink as the view tilts up or down.
    const Vec3 right = Vec3{-dir.z, 0, dir.x} / len;
    const Vec3 forward = Vec3{dir.x, 0, dir.z} / len;
    const Vec3 up{0, 1, 0};
    const Mat4 toLocal = mat4_inverse(mat4_rotation_part(frame.world));
    const Vec3 rightLocal = mat4_transform_dir(toLocal, right);
    const Vec3 upLocal = mat4_transform_dir(toLocal, up);
    const Vec3 forwardLocal = mat4_transform_dir(toLocal, forward);
    const float tx = motion[0], ty = motion[1], tz = motion[2], rx = motion[3], ry = motion[4], rz = motion[5];
    // A turn about an axis the view leaves undefined (straight down: no horizontal right) is
    // skipped when the device does not ask for it.
    Quat delta = quat_identity();
    if (ry != 0) delta = quat_multiply(delta, quat_from_angle_axis(ry * kCadPuckRotationStep, upLocal));
    if (rx != 0) delta = quat_multiply(delta, quat_from_angle_axis(rx * kCadPuckRotationStep, rightLocal));
    if (rz != 0) delta = quat_multiply(delta, quat_from_angle_axis(rz * kCadPuckRotationStep, forwardLocal));
    const double dt = std::isfinite(frame.dt) ? std::clamp(frame.dt, 0.0, kCadPuckMaxFrameTime) : 0.0;
    const Vec3 d = (rightLocal * tx + upLocal * ty + forwardLocal * tz) * (0.01f * static_cast<float>(dt));
    if (!is_finite(d) || !is_finite(delta)) return;
    // The motion applies to the current values every frame.
    dragStartPosition_ = settings.position;
    dragStartPreRotation_ = settings.pre_rotation.kind == RotationKind::Invalid
                                ? quat_identity()
                                : settings.pre_rotation.toQuaternion(settings.pre_rotation_order);
    dragStartScale_ = settings.scale;
    applyMove(d, delta, frame.extra, settings);
}

}  // namespace Mirn
