#include "math/ray.h"

#include <cmath>
#include <limits>

#include "math/mat4.h"
#include "math/r32.h"
#include "math/vec_ops.h"
#include "utils/mirn_assert.h"

namespace Mirn {

namespace {

RayHit make_hit(const Ray& ray, Vec3 toHit) { return RayHit{RayHitKind::Hit, Ray{ray.origin, toHit}}; }

// Shared by the ellipse and the rectangle: where the ray meets the plane through `point` with
// unit normal n. Returns false for a parallel ray or a plane behind the origin.
bool plane_distance(const Ray& ray, Vec3 point, Vec3 n, Vec3& unitDir, float& t) {
    unitDir = normalize(ray.direction);
    const float c = dot(unitDir, n);
    if (std::fabs(c) <= 1e-6f) return false;
    t = dot(point - ray.origin, n) / c;
    return t >= 0;
}

}  // namespace

Ray Ray::transform(const Mat4& m) const { return Ray{mat4_transform_point(m, origin), mat4_transform_dir(m, direction)}; }

Vec3 Ray::at(float t) const { return origin + direction * t; }

Vec3 RayHit::point() const { return segment.origin + segment.direction; }

// Fatal reports name the line of the midpoint check; keep it in place when editing.

bool closest_points_of_rays(const Ray& a, const Ray& b, Vec3* midpoint, Vec3* closestOnA, Vec3* closestOnB, float* s,
                            float* t) {
    // Minimising |a(s) - b(t)|^2 gives two linear equations in s and t; den is their
    // determinant, which vanishes for parallel rays. Directions are used as given, so s and t
    // count in direction lengths.
    const Vec3 u = a.direction, v = b.direction;
    const Vec3 w0 = a.origin - b.origin;
    const float uu = dot(u, u), uv = dot(u, v), vv = dot(v, v);
    const float du = dot(u, w0), dv = dot(v, w0);
    const float den = uu * vv - uv * uv;

    MIRN_ASSERT(midpoint != nullptr);
    float sa = 0, tb = 0;
    if (den < 1e-8f) {
        // Nearly parallel: fix a's point at its origin and project it onto b.
        tb = vv < uv ? du / uv : dv / vv;
    } else {
        sa = (uv * dv - vv * du) / den;
        tb = (uu * dv - uv * du) / den;
    }
    const Vec3 pa = a.origin + u * sa;
    const Vec3 pb = b.origin + v * tb;
    *midpoint = (pa + pb) * 0.5f;
    if (closestOnA) *closestOnA = pa;
    if (closestOnB) *closestOnB = pb;
    if (s) *s = sa;
    if (t) *t = tb;
    return sa > 0 && tb > 0;
}

RayHit intersect_ray_ellipse(const Ray& ray, const Ellipse& e) {
    Vec3 d;
    float t;
    if (!plane_distance(ray, e.center, normalize(e.normal), d, t)) return RayHit{};
    const Vec3 q = ray.origin + d * t - e.center;
    const float len1 = length(e.semi_axis1), len2 = length(e.semi_axis2);
    const float a = dot(e.semi_axis1 / len1, q) / len1;
    const float b = dot(e.semi_axis2 / len2, q) / len2;
    if (a * a + b * b <= 1) return make_hit(ray, d * t);
    return RayHit{};
}

RayHit intersect_ray_rectangle(const Ray& ray, const Rect3& r) {
    Vec3 d;
    float t;
    if (!plane_distance(ray, r.corner, normalize(cross(r.edge1, r.edge2)), d, t)) return RayHit{};
    const Vec3 q = ray.origin + d * t - r.corner;
    const float len1 = length(r.edge1), len2 = length(r.edge2);
    const float a = dot(r.edge1 / len1, q);
    const float b = dot(r.edge2 / len2, q);
    if (a >= 0 && a <= len1 && b >= 0 && b <= len2) return make_hit(ray, d * t);
    return RayHit{};
}

RayHit intersect_ray_triangle(const Ray& ray, const Triangle& tri) {
    const Vec3 e1 = tri.p1 - tri.p0, e2 = tri.p2 - tri.p0;
    const Vec3 n = cross(e1, e2);
    if (n.x == 0 && n.y == 0 && n.z == 0) return RayHit{RayHitKind::Degenerate, Ray{}};
    // The direction stays unnormalised here, so t counts in direction lengths. The parallel test
    // is on the angle, not on the lengths: a triangle a millimetre across (a thin outline drawn
    // for picking) has a normal far shorter than the tolerance.
    const float c = dot(n, ray.direction);
    if (nearly_equal(c, 0, kNearlyEqualEpsilon * length(n) * length(ray.direction))) return RayHit{};
    const float t = -dot(ray.origin - tri.p0, n) / c;
    if (t < 0) return RayHit{};
    const Vec3 w = ray.origin + ray.direction * t - tri.p0;
    const float uu = dot(e1, e1), vv = dot(e2, e2), uv = dot(e1, e2);
    const float wu = dot(w, e1), wv = dot(w, e2);
    const float den = uv * uv - uu * vv;
    const float s = (uv * wv - vv * wu) / den;
    const float r = (uv * wu - uu * wv) / den;
    if (s < 0 || s > 1 || r < 0 || s + r > 1) return RayHit{};
    return make_hit(ray, ray.direction * t);
}

RayHit intersect_ray_box(const Ray& ray, const OrientedBox& box) {
    const Vec3 d = normalize(ray.direction);
    const Vec3 delta = box.center - ray.origin;
    float tMin = -std::numeric_limits<float>::max();
    float tMax = std::numeric_limits<float>::max();
    for (int i = 0; i < 3; ++i) {
        const float half = length(box.half_axes[i]);
        // A zero axis would give NaN slab tests that let every ray through.
        if (!(half > 0)) return RayHit{};
        const Vec3 axis = box.half_axes[i] / half;
        const float f = dot(axis, d);
        const float e = dot(axis, delta);
        // The first axis uses the float epsilon as its parallel threshold, the others 0.001.
        const float parallel = i == 0 ? 1.1920929e-7f : 0.001f;
        if (std::fabs(f) > parallel) {
            float t1 = (e - half) / f;
            float t2 = (e + half) / f;
            if (t1 > t2) std::swap(t1, t2);
            tMin = std::fmax(tMin, t1);
            tMax = std::fmin(tMax, t2);
            if (tMin > tMax) return RayHit{};
        } else if (e < -half || e > half) {
            return RayHit{};
        }
    }
    if (tMin < 0) {
        if (tMax < 0) return RayHit{};
        tMin = tMax;  // the origin is inside: hit where the ray leaves
    }
    return make_hit(ray, d * tMin);
}

RayHit intersect_ray_ellipsoid(const Ray& ray, const Ellipsoid& el) {
    Mat4 m = mat4_identity();
    for (int c = 0; c < 3; ++c) {
        m.at(0, c) = el.semi_axes[c].x;
        m.at(1, c) = el.semi_axes[c].y;
        m.at(2, c) = el.semi_axes[c].z;
    }
    m.at(0, 3) = el.center.x;
    m.at(1, 3) = el.center.y;
    m.at(2, 3) = el.center.z;
    // In the frame of M^-1 the ellipsoid is the unit sphere at the origin.
    const Ray local = ray.transform(mat4_inverse(m));
    const Vec3 o = local.origin;
    const Vec3 d = normalize(local.direction);
    const float b = dot(d, -o);
    const float q = dot(o, o) - b * b;
    if (!(q <= 1)) return RayHit{};  // NaN misses too
    const float k = std::sqrt(1 - q);
    float nearT = b - k, farT = b + k;
    if (nearT > farT) std::swap(nearT, farT);
    if (nearT < 0) {
        if (farT < 0) return RayHit{};
        nearT = farT;
    }
    const Ray world = Ray{o, d * nearT}.transform(m);
    return RayHit{RayHitKind::Hit, world};
}

}  // namespace Mirn
