#pragma once
// The tests' own camera rig: quaternion helpers, a fisheye lens (r = k0 theta + k2 theta^3) written
// independently of the program's lens code, and four cameras 90 degrees apart around +y.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "generated_settings/camera_rig_settings.h"
#include "math/rotation.h"
#include "math/vec.h"

namespace Mirn::AutoCalibrationTest {

using D3 = std::array<double, 3>;
using D4 = std::array<double, 4>;  // quaternion, w first

inline constexpr double kPi = 3.141592653589793;
inline constexpr int32_t kWidth = 1920;
inline constexpr int32_t kHeight = 1080;

inline D4 quat_mul(const D4& a, const D4& b) {
    return {a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3],
            a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2],
            a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1],
            a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0]};
}

inline D4 quat_about(double angle, D3 axis) {
    const double n = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    const double s = std::sin(angle / 2) / n;
    return {std::cos(angle / 2), axis[0] * s, axis[1] * s, axis[2] * s};
}

inline D3 quat_apply(const D4& q, const D3& v) {
    const D4 p = quat_mul(quat_mul(q, {0, v[0], v[1], v[2]}), {q[0], -q[1], -q[2], -q[3]});
    return {p[1], p[2], p[3]};
}

inline double quat_angle_deg(const D4& a, const D4& b) {
    const double na = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2] + a[3] * a[3]);
    const double nb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2] + b[3] * b[3]);
    const double d = std::fabs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]) / (na * nb);
    return 2.0 * std::acos(std::min(1.0, d)) * 180.0 / kPi;
}

struct TrueCamera {
    int32_t no = 0;
    double k0 = 0.62, k2 = -0.01;
    D3 position{};
    D4 rotation{1, 0, 0, 0};  // camera to rig
    double offset[2] = {0, 0};
};

// The test's fisheye: r = k0 theta + k2 theta^3 half image heights from the offset, optical axis
// -z, v up, pixel y down. False beyond `maxTheta`.
inline bool project(const TrueCamera& c, const D3& point, double maxTheta, Vec2* pixel) {
    const D3 rel{point[0] - c.position[0], point[1] - c.position[1], point[2] - c.position[2]};
    const D3 p = quat_apply({c.rotation[0], -c.rotation[1], -c.rotation[2], -c.rotation[3]}, rel);
    const double n = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    const double theta = std::acos(-p[2] / n);
    if (theta > maxTheta) return false;
    const double phi = std::atan2(p[1], p[0]);
    const double r = c.k0 * theta + c.k2 * theta * theta * theta;
    const double u = c.offset[0] + r * std::cos(phi), v = c.offset[1] + r * std::sin(phi);
    const double aspect = double(kWidth) / kHeight;
    *pixel = Vec2{float((u / aspect + 1.0) * 0.5 * kWidth), float((1.0 - v) * 0.5 * kHeight)};
    return true;
}

// Four cameras 90 degrees apart around +y, 6 cm from the centre, a little pitch each.
inline std::vector<TrueCamera> true_rig() {
    std::vector<TrueCamera> rig(4);
    for (int i = 0; i < 4; ++i) {
        TrueCamera& c = rig[size_t(i)];
        c.no = i + 1;
        const D4 yaw = quat_about(kPi / 2 * i, {0, 1, 0});
        c.rotation = quat_mul(yaw, quat_about(0.02 * (i + 1), {1, 0, 0}));
        c.position = quat_apply(yaw, {0, 0.004 * i, -0.06});
        c.offset[0] = 0.01 * (i - 1.5);
        c.offset[1] = -0.008 * i;
        c.k0 = 0.62 + 0.01 * i;
    }
    return rig;
}

inline Config::CameraRigSettingsView view_of(const TrueCamera& c) {
    Config::CameraRigSettingsView view;
    view.no = c.no;
    view.k = {float(c.k0), 0.0f, float(c.k2), 0.0f, 0.0f};
    view.offset = {float(c.offset[0]), float(c.offset[1])};
    view.position = {float(c.position[0]), float(c.position[1]), float(c.position[2])};
    view.rotation = Rotation::fromQuaternion(
        Quat{float(c.rotation[0]), float(c.rotation[1]), float(c.rotation[2]), float(c.rotation[3])});
    view.max_theta = 2.6f;
    view.color_gain = {1.1f, 0.9f, 1.0f};
    return view;
}

inline D4 quat_of(const Rotation& r) {
    const Quat q = r.toQuaternion(RotationOrder::z_y_x);
    return {q.w, q.x, q.y, q.z};
}

}  // namespace Mirn::AutoCalibrationTest
