/*
 * Carries pixel rectangles through to clip-space matrices. Splitting yields viewports, and their
 * bounds give the layout functions the total extent against which a pixel offset becomes an angle
 * or a length. Each layout returns a flat screen as three view-space corners. The off-axis
 * projection measures those corners from the eye, scales them to the near plane and hands the
 * extents to the reversed-depth frustum. Nothing is kept between calls; the bounds step consumes
 * its list.
 */
#include "math/projection.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "math/mat4.h"
#include "math/quat.h"
#include "math/r32.h"
#include "math/vec_ops.h"
#include "utils/checked_cast.h"

namespace Mirn {

namespace {

// With -Z as forward, a positive angle about +Y turns left and a positive angle about +X turns up;
// the layouts rely on these signs.
Vec3 rotate_about(Vec3 axis, float angle, Vec3 v) { return quat_rotate(quat_from_angle_axis(angle, axis), v); }

// Length of the chord between two angles on the unit circle.
float chord(float a, float b) { return length(Vec2{std::sin(a), std::cos(a)} - Vec2{std::sin(b), std::cos(b)}); }

}  // namespace

PodVec<Viewport> split_viewport(Vec2i count, Vec2i size) {
    // Fatal cast reports name the two lines below; keep them in place when editing.
    const float cellW = static_cast<float>(size.x) / static_cast<float>(count.x);
    const float cellH = static_cast<float>(size.y) / static_cast<float>(count.y);
    // Truncated: left-over pixels stay uncovered. Zero columns or rows give inf or NaN here,
    // which the checked casts turn into a fatal report.
    const int32_t w = MIRN_CAST(i32, cellW);
    const int32_t h = MIRN_CAST(i32, cellH);
    PodVec<Viewport> list{};
    for (int32_t i = 0; i < count.x; ++i) {
        for (int32_t j = 0; j < count.y; ++j) {
            // Offsets use the truncated cell size, so neighbours touch: 3 columns over 1000 pixels
            // start at 0, 333 and 666.
            list.push(Viewport{i * w, j * h, w, h});
        }
    }
    return list;
}

ViewportBounds viewports_bounds(PodVec<Viewport>&& list) {
    // Starts inverted so that the first viewport replaces all four values.
    ViewportBounds b{std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(),
                     std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()};
    for (const Viewport& v : list) {
        b.min_x = std::min(b.min_x, v.x);
        b.max_x = std::max(b.max_x, v.x + v.width);
        b.min_y = std::min(b.min_y, v.y);
        b.max_y = std::max(b.max_y, v.y + v.height);
    }
    list.free();
    return b;
}

ProjectionScreen screen_horizontal_layout(const Viewport& v, const ViewportBounds& b, float fovDeg, float gapRad) {
    const float fov = deg_to_rad(fovDeg);
    const float totalW = static_cast<float>(b.max_x - b.min_x);
    const float totalH = static_cast<float>(b.max_y - b.min_y);
    // Angles fall from left to right: with 90 degrees over two 960-pixel columns, the first spans
    // 45 to 0 and the second 0 to -45.
    const float left = fov / 2 - static_cast<float>(v.x - b.min_x) * fov / totalW;
    const float right = left - static_cast<float>(v.width) * fov / totalW;
    // The flat screen joins two points of the unit arc, so its width is the chord, not the arc
    // length. Using the same scale vertically keeps pixels square.
    const float k = chord(left, right) / static_cast<float>(v.width);  // screen units per pixel
    const float top = totalH * k / 2 - static_cast<float>(v.y - b.min_y) * k;
    const float bottom = top - static_cast<float>(v.height) * k;
    const Vec3 up{0, 1, 0};
    // left is the larger angle, so subtracting the gap there and adding it to right moves both
    // edges inward.
    return ProjectionScreen{rotate_about(up, left - gapRad, Vec3{0, bottom, -1}),
                            rotate_about(up, right + gapRad, Vec3{0, bottom, -1}),
                            rotate_about(up, left - gapRad, Vec3{0, top, -1})};
}

ProjectionScreen screen_vertical_layout(const Viewport& v, const ViewportBounds& b, float fovDeg) {
    const float fov = deg_to_rad(fovDeg);
    const float totalW = static_cast<float>(b.max_x - b.min_x);
    const float totalH = static_cast<float>(b.max_y - b.min_y);
    const float upper = fov / 2 - static_cast<float>(v.y - b.min_y) * fov / totalH;
    const float lower = upper - static_cast<float>(v.height) * fov / totalH;
    const float k = chord(upper, lower) / static_cast<float>(v.height);
    // Columns are centred on x = 0, while the stacking direction is handled by the angles.
    const float xl = static_cast<float>(v.x - b.min_x) * k - totalW * k / 2;
    const float xr = xl + static_cast<float>(v.width) * k;
    const Vec3 right{1, 0, 0};
    return ProjectionScreen{rotate_about(right, lower, Vec3{xl, 0, -1}), rotate_about(right, lower, Vec3{xr, 0, -1}),
                            rotate_about(right, upper, Vec3{xl, 0, -1})};
}

ProjectionScreen screen_from_fov(const Viewport& v, float fovDeg) {
    const float h = deg_to_rad(fovDeg) / 2;
    const float s = std::sin(h);
    const float c = std::cos(h);
    // Height follows from the width: 90 degrees at 1920 x 1080 gives half extents of about 0.707
    // and 0.398.
    const float r = static_cast<float>(v.height) / static_cast<float>(v.width);
    return ProjectionScreen{Vec3{-s, -s * r, -c}, Vec3{s, -s * r, -c}, Vec3{-s, s * r, -c}};
}

ProjectionScreen fallback_projection_screen() {
    return ProjectionScreen{Vec3{-0.7f, -0.45f, -1}, Vec3{0.7f, -0.45f, -1}, Vec3{-0.7f, 0.45f, -1}};
}

Mat4 off_axis_projection(const ProjectionScreen& screen, Vec3 eye, float nearDist) {
    const Vec3 p0 = screen.lower_left, p1 = screen.lower_right, p2 = screen.upper_left;
    const Vec3 r = normalize(p1 - p0);
    const Vec3 u = normalize(p2 - p0);
    const Vec3 m = normalize(cross(r, u));
    const Vec3 toP0 = p0 - eye;
    // m points from the screen toward a viewer in front of it, which makes d the positive eye
    // distance. An eye in the screen plane gives d = 0 and no finite scale.
    const float d = -dot(m, toP0);
    const float scale = nearDist / d;
    // Similar triangles: an edge at -0.7 on a screen 1 away lands at -0.07 for a near distance of
    // 0.1.
    const float left = dot(r, toP0) * scale;
    const float right = dot(r, p1 - eye) * scale;
    const float bottom = dot(u, toP0) * scale;
    const float top = dot(u, p2 - eye) * scale;

    const Mat4 p = reversed_frustum(left, right, bottom, top, nearDist);
    Mat4 orientation = mat4_identity();
    const Vec3 cols[3] = {r, u, m};
    for (int c = 0; c < 3; ++c) {
        orientation.at(0, c) = cols[c].x;
        orientation.at(1, c) = cols[c].y;
        orientation.at(2, c) = cols[c].z;
    }
    // The inverse turns view space into the screen's own axes first, because the frustum expects a
    // screen perpendicular to -Z.
    return mat4_mul(p, mat4_inverse(orientation));
}

Mat4 reversed_frustum(float left, float right, float bottom, float top, float nearDist) {
    // No far plane, reversed depth: clip z = n, clip w = -z.
    Mat4 p;
    p.at(0, 0) = 2 * nearDist / (right - left);
    p.at(1, 1) = 2 * nearDist / (top - bottom);
    p.at(0, 2) = (right + left) / (right - left);
    p.at(1, 2) = (top + bottom) / (top - bottom);
    p.at(3, 2) = -1;
    // Depth after the divide is nearDist / -z: with 0.1, a point at z = -0.1 gets 1 and one at z =
    // -10 gets 0.01.
    p.at(2, 3) = nearDist;
    return p;
}

}  // namespace Mirn
