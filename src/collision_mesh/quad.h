#pragma once
// Mirn::Quad: a flat four-cornered patch, one corner and the two edges that leave it. It covers
// origin + s * edge_u + t * edge_v for s, t in [0, 1]; edges need not be unit length or at right
// angles, and a degenerate quad is a valid value. Plain value; the ray test against a quad is
// intersect_ray_rectangle in math/ray.h.

#include "math/vec.h"

namespace Mirn {

struct Quad {
    Vec3 origin{0, 0, 0};
    Vec3 edge_u{1, 0, 0};
    Vec3 edge_v{0, 1, 0};

    Quad() = default;
    Quad(Vec3 origin_, Vec3 edgeU, Vec3 edgeV) : origin(origin_), edge_u(edgeU), edge_v(edgeV) {}

    // Origin as a point (3 x 3 part plus translation), edges by the 3 x 3 part only. The
    // bottom row of m is never read: no w, no division.
    Quad transform(const Mat4& m) const;
};

}  // namespace Mirn
