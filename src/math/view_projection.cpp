#include "math/view_projection.h"

#include <algorithm>
#include <cmath>

#include "math/lens_model.h"
#include "math/mat4.h"
#include "math/quat.h"
#include "math/vec_ops.h"

namespace Mirn {

namespace {

constexpr float kEpsilon = 1.1920929e-7f;

Quat quat_inverse(const Quat& q) {
    const float norm = q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z;
    const Quat c = quat_conj(q);
    return {c.w / norm, c.x / norm, c.y / norm, c.z / norm};
}

}  // namespace

ViewProjection transform_between_views(Vec3 cameraOffset, Quat cameraOrientation, const LensModel& lens,
                                       const CropWindow& crop, float edgeThreshold, int32_t width, int32_t height,
                                       Vec3& point, Vec3 rigPosition, Quat rigOrientation) {
    point = point - quat_rotate(rigOrientation, cameraOffset) + rigPosition;
    const Quat q = quat_multiply(rigOrientation, cameraOrientation);
    point = quat_rotate(quat_inverse(q), point);

    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    const float theta = std::acos(std::clamp(-point.z / std::max(length(point), kEpsilon), -1.0f, 1.0f));
    const float r = lens_radius(lens, theta);
    const float planar = std::sqrt(point.x * point.x + point.y * point.y);
    const float dx = planar > 0.0f ? point.x / planar * r : 0.0f;
    const float dy = planar > 0.0f ? point.y / planar * r : 0.0f;
    const float u = ((dx + lens.offset.x) / aspect) * 0.5f + 0.5f;
    const float v = (dy + lens.offset.y) * 0.5f + 0.5f;

    ViewProjection result;
    result.x = u * aspect;
    result.y = 1.0f - v;
    result.px = u * static_cast<float>(width);
    result.py = (1.0f - v) * static_cast<float>(height);
    const float halfDiagonal = std::sqrt(std::pow((1.0f - crop.left - crop.right) * aspect, 2.0f) +
                                         std::pow(1.0f - crop.bottom - crop.top, 2.0f));
    const float cx = (crop.left - crop.right) * aspect;
    const float cy = crop.bottom - crop.top;
    const float distance = std::sqrt((dx - cx) * (dx - cx) + (dy - cy) * (dy - cy));
    result.visible = theta <= lens.max_theta && crop.left <= u && u <= 1.0f - crop.right && crop.bottom <= v &&
                     v <= 1.0f - crop.top && halfDiagonal > 0.0f &&
                     (halfDiagonal - distance) / halfDiagonal >= edgeThreshold;
    return result;
}

float lens_radius(const LensModel& lens, float theta) { return lens_transform(lens.k, theta); }

LensRay lens_unproject(const LensModel& lens, int32_t width, int32_t height, Vec3 cameraPosition,
                       Quat cameraOrientation, Vec2 picturePoint) {
    (void)cameraPosition;  // a ray's direction does not depend on where the camera stands
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    const float u = picturePoint.x / aspect;
    const float v = 1.0f - picturePoint.y;
    const float dx = (u - 0.5f) * 2.0f * aspect - lens.offset.x;
    const float dy = (v - 0.5f) * 2.0f - lens.offset.y;
    const float radius = std::sqrt(dx * dx + dy * dy);
    LensRay ray;
    ray.theta = lens_unproject_theta(lens.k, lens.max_theta, radius, 40);
    const float s = std::sin(ray.theta);
    const Vec3 local = radius > 0.0f ? Vec3{s * dx / radius, s * dy / radius, -std::cos(ray.theta)} : Vec3{0, 0, -1};
    ray.direction = quat_rotate(cameraOrientation, local);
    return ray;
}

Vec3 estimate_field_of_view(const LensModel& lens, int32_t width, int32_t height, Vec3 cameraPosition,
                            Quat cameraOrientation) {
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    const auto angle = [&](Vec2 a, Vec2 b) {
        const LensRay ra = lens_unproject(lens, width, height, cameraPosition, cameraOrientation, a);
        const LensRay rb = lens_unproject(lens, width, height, cameraPosition, cameraOrientation, b);
        const float between =
            std::acos(std::clamp(dot(normalize(ra.direction), normalize(rb.direction)), -1.0f, 1.0f));
        // Past 180 degrees the shorter angle between the rays is the wrong one.
        return ra.theta + rb.theta > 3.14159f ? 6.28318f - between : between;
    };
    const float horizontal = angle({0.0f, 0.5f}, {aspect, 0.5f});
    const float vertical = angle({aspect / 2.0f, 1.0f}, {aspect / 2.0f, 0.0f});
    const float diagonal = 0.5f * (angle({0.0f, 1.0f}, {aspect, 0.0f}) + angle({aspect, 1.0f}, {0.0f, 0.0f}));
    return {horizontal, vertical, diagonal};
}

PoseFrame PoseFrame::identity() { return {{0, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}; }

PoseFrame PoseFrame::transformed(const PoseFrame& pose, const Mat4& m) {
    PoseFrame out;
    out.origin = mat4_transform_point(m, pose.origin);
    for (int i = 0; i < 3; ++i) out.axes[i] = mat4_transform_dir(m, pose.axes[i]);
    return out;
}

}  // namespace Mirn
