#pragma once
// Ray queries for picking with the mouse, hit tests of gizmo handles and entities, and the
// triangulation of rays seen by several cameras: a ray against an ellipse, a rectangle, a
// triangle, an oriented box and an ellipsoid, and the closest approach of two rays. Single
// precision, conventions of math/vec.h. Shapes are not validated: a zero-length axis or edge
// yields NaN values that make the query miss or give a degenerate result. Any thread.

#include <cstdint>

#include "math/vec.h"

namespace Mirn {

// Direction need not be of unit length.
struct Ray {
    Vec3 origin;
    Vec3 direction;

    // Origin as a point through the whole matrix, direction through its 3 x 3 part only; no
    // normalisation.
    Ray transform(const Mat4& m) const;
    // origin + direction * t
    Vec3 at(float t) const;
};

enum class RayHitKind : int32_t { Degenerate = 0, Miss = 1, Hit = 2 };

// On a hit, segment.origin is the query ray's origin and segment.direction reaches the hit
// point, so origin + direction is the hit point (its length is the distance travelled).
struct RayHit {
    RayHitKind kind = RayHitKind::Miss;
    Ray segment;

    bool hit() const { return kind == RayHitKind::Hit; }
    Vec3 point() const;
};

struct Ellipse {
    Vec3 center;
    Vec3 normal;
    Vec3 semi_axis1;
    Vec3 semi_axis2;
};

// The parallelogram corner + a * edge1 + b * edge2, a and b in [0, 1].
struct Rect3 {
    Vec3 corner;
    Vec3 edge1;
    Vec3 edge2;
};

struct Triangle {
    Vec3 p0, p1, p2;
};

struct OrientedBox {
    Vec3 center;
    Vec3 half_axes[3];
};

struct Ellipsoid {
    Vec3 center;
    Vec3 semi_axes[3];
};

// Hits on the front or back face alike; a ray parallel to the plane misses.
RayHit intersect_ray_ellipse(const Ray& ray, const Ellipse& ellipse);
RayHit intersect_ray_rectangle(const Ray& ray, const Rect3& rect);
// Degenerate when the corners span no area.
RayHit intersect_ray_triangle(const Ray& ray, const Triangle& triangle);
// A ray starting inside the box hits where it leaves.
RayHit intersect_ray_box(const Ray& ray, const OrientedBox& box);
// A ray starting inside the ellipsoid hits where it leaves.
RayHit intersect_ray_ellipsoid(const Ray& ray, const Ellipsoid& ellipsoid);

// Closest approach of rays a and b: a.origin + a.direction * s and b.origin + b.direction * t.
// Writes the midpoint of the two closest points (required) and, where given, the points and
// the parameters. Nearly parallel rays take s = 0. True when s > 0 and t > 0 (both points lie
// in front of their rays' origins).
bool closest_points_of_rays(const Ray& a, const Ray& b, Vec3* midpoint, Vec3* closestOnA = nullptr,
                            Vec3* closestOnB = nullptr, float* s = nullptr, float* t = nullptr);

}  // namespace Mirn
