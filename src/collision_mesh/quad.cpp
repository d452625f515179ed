/*
 * Moves a quad as one point and two directions, so a pure translation shifts the origin and leaves
 * both edges unchanged.
 */
#include "collision_mesh/quad.h"

#include "math/mat4.h"

namespace Mirn {

Quad Quad::transform(const Mat4& m) const {
    return Quad(mat4_transform_point(m, origin), mat4_transform_dir(m, edge_u), mat4_transform_dir(m, edge_v));
}

}  // namespace Mirn
