#pragma once
// Small geometry shared by the shape and text builders.

#include "math/vec.h"
#include "math/vec_ops.h"

namespace Mirn {

struct ImDrawPlaneBasis {
    Vec3 t;  // tangent: cross(Y, n), normalised (for text: the reading direction)
    Vec3 b;  // bitangent: cross(n, t), normalised (for text: up)
};

// The in-plane axes of a plane given by its normal. A normal along Y makes the cross product
// with Y vanish; such planes take fixed axes instead: t = +X, and b = `upB` for a normal along
// +Y (the flat shapes and text use (0, 0, -1), the cone (0, 0, 1)), cross(n, t) = +Z along -Y.
inline ImDrawPlaneBasis im_draw_plane_basis(Vec3 normal, Vec3 upB = Vec3{0, 0, -1}) {
    const Vec3 n = normalize(normal);
    const Vec3 t = cross(Vec3{0, 1, 0}, n);
    if (length(t) < 1e-6f) {
        if (n.y > 0) return ImDrawPlaneBasis{Vec3{1, 0, 0}, upB};
        return ImDrawPlaneBasis{Vec3{1, 0, 0}, normalize(cross(n, Vec3{1, 0, 0}))};
    }
    const Vec3 tn = normalize(t);
    return ImDrawPlaneBasis{tn, normalize(cross(n, tn))};
}

}  // namespace Mirn
