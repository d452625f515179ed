/*
 * Tests a ray against a float buffer read nine values at a time. Each triangle is moved into world
 * space by the model matrix, and the hit with the shortest segment is kept. The constructor
 * settles the triangle count once, and an irregular buffer leaves it at 0.
 */
#include "collision_mesh/collision_mesh.h"

#include "math/mat4.h"
#include "math/vec_ops.h"
#include "utils/log.h"

namespace Mirn {

Triangle transform_triangle(const Triangle& t, const Mat4& m) {
    return {mat4_transform_point(m, t.p0), mat4_transform_point(m, t.p1), mat4_transform_point(m, t.p2)};
}

CollisionMesh::CollisionMesh(Slice<const float> vertices) : vertices_(vertices) {
    if (vertices.len % 9 == 0) {
        triangleCount_ = vertices.len / 9;
    } else {
        MIRN_LOG_WARN("Vertex buffer is irregular size. Cannot collision detect.");
    }
}

RayHit CollisionMesh::collidesWithRay(const Mat4& model, const Ray& ray) const {
    RayHit nearest;
    float nearestLength = 0.0f;
    if (vertices_.len == 0 || vertices_.len % 9 != 0) return nearest;
    const float* v = vertices_.data;
    // Triangle i starts at float 9 * i, so triangle 2 reads floats 18 to 26.
    for (int32_t i = 0; i < triangleCount_; ++i, v += 9) {
        const Triangle local{{v[0], v[1], v[2]}, {v[3], v[4], v[5]}, {v[6], v[7], v[8]}};
        const RayHit hit = intersect_ray_triangle(ray, transform_triangle(local, model));
        if (hit.kind == RayHitKind::Degenerate) {
            MIRN_LOG_WARN("Degenerate input, vertices do not describe a plane.");
            continue;
        }
        if (!hit.hit()) continue;
        const float distance = length(hit.segment.direction);
        // The first hit must be let in by the left test, since no length is below the starting 0.
        // The strict comparison keeps the earlier triangle on a tie.
        if (!nearest.hit() || distance < nearestLength) {
            nearest = hit;
            nearestLength = distance;
        }
    }
    return nearest;
}

}  // namespace Mirn
