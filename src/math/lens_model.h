#pragma once
// The one camera lens model of a stitched video's rig, written once over the number type T so
// that the calibration cost functions run it on automatic-differentiation numbers, the state
// records on doubles and the picture code on floats. Pure functions: any thread.
//
// Camera frame: right-handed, optical axis along -z, +x right, +y up. A ray at angle theta from
// the axis lands at image-plane radius r(theta) = k0 theta + ... + k4 theta^5 from `offset`.
// Image plane: centred on the picture, one unit is half the picture height, u in [-aspect,
// aspect], v in [-1, 1] (top +1). Pixels: origin top-left, y down.
//
// The trap: T may be an automatic-differentiation number, so every function uses only the
// arithmetic, comparisons and the unqualified sqrt/acos/sin/cos/atan2 that such a type offers
// (found through argument-dependent lookup); no std::max, no branches on derived values other
// than comparisons.

#include <cmath>

namespace Mirn {

// r(theta), evaluated in Horner form.
template <typename T, typename K>
T lens_transform(const K* k, const T& theta) {
    return theta * (T(k[0]) + theta * (T(k[1]) + theta * (T(k[2]) + theta * (T(k[3]) + theta * T(k[4])))));
}

// Image-plane position (u, v) of a camera-frame point p.
template <typename T, typename K, typename O>
void lens_project(const K* k, const O* offset, const T* p, T* uv) {
    using std::acos;
    using std::sqrt;
    T n = sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    if (n < T(1e-11)) n = T(1e-11);
    T c = -p[2] / n;
    // Rounding can push the cosine a hair past 1; acos would then give NaN.
    if (c > T(1.0)) c = T(1.0);
    if (c < T(-1.0)) c = T(-1.0);
    const T theta = acos(c);
    const T r = lens_transform(k, theta);
    const T rhoSquared = p[0] * p[0] + p[1] * p[1];
    if (rhoSquared < T(1e-22)) {
        uv[0] = T(offset[0]);
        uv[1] = T(offset[1]);
        return;
    }
    const T rho = sqrt(rhoSquared);
    uv[0] = T(offset[0]) + r * p[0] / rho;
    uv[1] = T(offset[1]) + r * p[1] / rho;
}

// Image plane to pixels for a width x height picture (aspect in floating point, never an
// integer division).
template <typename T>
void image_plane_to_pixel(int width, int height, const T* uv, T* pixel) {
    const double aspect = static_cast<double>(width) / static_cast<double>(height);
    pixel[0] = (uv[0] / T(aspect) + T(1.0)) * T(0.5 * width);
    pixel[1] = (T(1.0) - uv[1]) * T(0.5 * height);
}

template <typename T>
void pixel_to_image_plane(int width, int height, const T* pixel, T* uv) {
    const double aspect = static_cast<double>(width) / static_cast<double>(height);
    uv[0] = T(aspect) * (T(2.0) * pixel[0] / T(width) - T(1.0));
    uv[1] = T(1.0) - T(2.0) * pixel[1] / T(height);
}

// The angle whose radius is rho, by `steps` bisections of r over [0, maxTheta] (r taken as
// rising there); the last midpoint, 0 when steps < 1.
template <typename T, typename K>
T lens_unproject_theta(const K* k, T maxTheta, T rho, int steps) {
    T lo = T(0), hi = maxTheta, mid = T(0);
    for (int i = 0; i < steps; ++i) {
        mid = (lo + hi) / T(2);
        if (rho < lens_transform(k, mid)) hi = mid;
        else lo = mid;
    }
    return mid;
}

// Unit camera-frame direction of the ray imaged at (u, v).
template <typename T, typename K, typename O>
void lens_unproject(const K* k, const O* offset, T maxTheta, const T* uv, int steps, T* direction) {
    using std::atan2;
    using std::cos;
    using std::sin;
    using std::sqrt;
    const T a = uv[0] - T(offset[0]);
    const T b = uv[1] - T(offset[1]);
    const T rho = sqrt(a * a + b * b);
    const T theta = lens_unproject_theta(k, maxTheta, rho, steps);
    const T phi = rho < T(1.1920929e-7) ? T(0) : atan2(b, a);
    direction[0] = sin(theta) * cos(phi);
    direction[1] = sin(theta) * sin(phi);
    direction[2] = -cos(theta);
}

// v turned by the unit quaternion q (w, x, y, z): q v q*. v may be of a plainer type than the
// result (constant directions against differentiated rotations).
template <typename T, typename Q, typename V>
void lens_quat_rotate(const Q* q, const V* v, T* out) {
    const T w = T(q[0]), x = T(q[1]), y = T(q[2]), z = T(q[3]);
    // t = 2 (q.xyz x v); out = v + w t + q.xyz x t
    const T tx = T(2) * (y * v[2] - z * v[1]);
    const T ty = T(2) * (z * v[0] - x * v[2]);
    const T tz = T(2) * (x * v[1] - y * v[0]);
    out[0] = v[0] + w * tx + (y * tz - z * ty);
    out[1] = v[1] + w * ty + (z * tx - x * tz);
    out[2] = v[2] + w * tz + (x * ty - y * tx);
}

// Board origin of a pose held as (distance, azimuth, elevation): R_y(azimuth) R_x(elevation)
// (0, 0, -distance).
template <typename T>
void board_origin(const T* position, T* origin) {
    using std::cos;
    using std::sin;
    const T d = position[0], a = position[1], e = position[2];
    origin[0] = -d * cos(e) * sin(a);
    origin[1] = d * sin(e);
    origin[2] = -d * cos(e) * cos(a);
}

// Where a point of a calibration board (board frame, metres) appears in a camera's picture, in
// pixels. Camera: position (3), rotation (4, w first, camera to rig), offset (2), k (5). Board:
// position as (distance, azimuth, elevation), rotation (4, w first, board to rig).
template <typename T>
void project_board_point(const T* cameraPosition, const T* cameraRotation, const T* offset, const T* k,
                         const T* boardPosition, const T* boardRotation, const float* boardPoint, int width,
                         int height, T* pixel) {
    const T p[3] = {T(double(boardPoint[0])), T(double(boardPoint[1])), T(double(boardPoint[2]))};
    T origin[3];
    board_origin(boardPosition, origin);
    T turned[3];
    lens_quat_rotate(boardRotation, p, turned);
    const T rel[3] = {origin[0] + turned[0] - cameraPosition[0], origin[1] + turned[1] - cameraPosition[1],
                      origin[2] + turned[2] - cameraPosition[2]};
    const T conj[4] = {cameraRotation[0], -cameraRotation[1], -cameraRotation[2], -cameraRotation[3]};
    // A solver step may leave the quaternion a little off unit length; q v q* then scales v by
    // |q|^2, which does not move the picture point (the lens sees directions only).
    T pc[3];
    lens_quat_rotate(conj, rel, pc);
    T uv[2];
    lens_project(k, offset, pc, uv);
    image_plane_to_pixel(width, height, uv, pixel);
}

}  // namespace Mirn
