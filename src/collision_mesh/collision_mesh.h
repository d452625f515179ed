#pragma once
// Ray tests against a triangle soup held in a plain float buffer (for example the positions of a
// built-in model), placed in the world by a model matrix. No acceleration structure: every test
// transforms every vertex and checks every triangle, so it suits the small meshes of picking.
// Any thread; the mesh changes nothing while it is tested.

#include <cstdint>

#include "math/ray.h"
#include "math/vec.h"
#include "utils/slice.h"

namespace Mirn {

// The triangle with each corner moved as a point by m (no division by w).
Triangle transform_triangle(const Triangle& triangle, const Mat4& m);

class CollisionMesh {
public:
    // A view: the buffer (x, y, z per vertex, three vertices per triangle) is not copied and
    // must outlive the mesh unchanged. A float count that is not a multiple of 9 is logged and
    // gives a mesh that never hits.
    explicit CollisionMesh(Slice<const float> vertices);

    int32_t triangleCount() const { return triangleCount_; }

    // The nearest hit of a world-space ray with the mesh placed by `model` (model to world);
    // RayHitKind::Miss when there is none. Degenerate triangles are logged and skipped; of two
    // equally near hits the lower triangle index wins.
    RayHit collidesWithRay(const Mat4& model, const Ray& ray) const;

private:
    Slice<const float> vertices_;
    int32_t triangleCount_ = 0;
};

}  // namespace Mirn
