/*
 * Checks ray queries against triangle meshes, the ray's own matrix transform, and quads under a
 * matrix. The mesh tests share one path: add_triangle appends corners to a float vector, view
 * wraps the vector as a slice, a CollisionMesh is built from the slice, and collidesWithRay takes
 * a model matrix and a ray. A hit carries a segment whose direction runs from the ray's origin to
 * the hit point, so for rays along z its z component is the signed distance travelled.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collision_mesh/collision_mesh.h"
#include "collision_mesh/quad.h"
#include "math/mat4.h"
#include "math/vec_ops.h"
#include "utils/log_capture.h"

namespace {

using Mirn::Mat4;
using Mirn::Ray;
using Mirn::RayHitKind;
using Mirn::Vec3;

// Elements 12 to 14 take the offset, which means the matrix is stored column by column and index =
// column * 4 + row.
Mat4 translation(float x, float y, float z) {
    Mat4 m = Mirn::mat4_identity();
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

// Element 15 stays 1, so only the x, y and z axes are scaled.
Mat4 scale(float s) {
    Mat4 m = Mirn::mat4_identity();
    m[0] = m[5] = m[10] = s;
    return m;
}

// A triangle in the plane z = depth covering (0, 0)-(2, 0)-(0, 2).
void add_triangle(std::vector<float>& v, float depth) {
    for (float f : {0.0f, 0.0f, depth, 2.0f, 0.0f, depth, 0.0f, 2.0f, depth}) v.push_back(f);
}

// The slice points into the vector, which must not be resized or destroyed while the slice is
// being read.
Mirn::Slice<const float> view(const std::vector<float>& v) { return {v.data(), static_cast<int32_t>(v.size())}; }

// Each triangle takes nine floats, so 18 floats count as 2. Resized to 20, the buffer has two
// floats over, and the whole mesh is refused instead of keeping the two complete triangles.
TEST(CollisionMesh, CountsTrianglesOrRefusesIrregularBuffers) {
    std::vector<float> two;
    add_triangle(two, 0);
    add_triangle(two, 1);
    EXPECT_EQ(Mirn::CollisionMesh(view(two)).triangleCount(), 2);

    std::vector<float> irregular = two;
    irregular.resize(20);
    // The capture has to exist before the mesh is built, because the constructor is what logs the
    // refusal.
    Mirn::TestUtil::LogCapture log;
    const Mirn::CollisionMesh bad(view(irregular));
    EXPECT_TRUE(log.contains("Vertex buffer is irregular size. Cannot collision detect.")) << log.all();
    EXPECT_EQ(bad.triangleCount(), 0);
    EXPECT_EQ(bad.collidesWithRay(Mirn::mat4_identity(), {{0.5f, 0.5f, 10}, {0, 0, -1}}).kind, RayHitKind::Miss);
}

// Both orders are tried so that returning simply the first or the last triangle hit would fail one
// pass.
TEST(CollisionMesh, ReturnsTheNearestHitWhateverTheOrder) {
    for (bool nearFirst : {true, false}) {
        SCOPED_TRACE(nearFirst);
        std::vector<float> v;
        add_triangle(v, nearFirst ? 3.0f : 0.0f);
        add_triangle(v, nearFirst ? 0.0f : 3.0f);
        const Mirn::CollisionMesh mesh(view(v));
        // From z = 5 looking down -z: the plane z = 3 at t = 2, z = 0 at t = 5.
        const Mirn::RayHit hit = mesh.collidesWithRay(Mirn::mat4_identity(), {{0.5f, 0.5f, 5}, {0, 0, -1}});
        // ASSERT leaves the test on a miss, before the segment is read.
        ASSERT_EQ(hit.kind, RayHitKind::Hit);
        EXPECT_EQ(hit.segment.origin, (Vec3{0.5f, 0.5f, 5}));
        EXPECT_FLOAT_EQ(hit.segment.direction.z, -2.0f);
    }
}

TEST(CollisionMesh, PlacesTheMeshWithTheModelMatrix) {
    std::vector<float> v;
    add_triangle(v, 0);
    const Mirn::CollisionMesh mesh(view(v));
    const Ray ray{{0.5f, 0.5f, 10}, {0, 0, -1}};
    // The triangle is lifted to z = 4, so the ray from z = 10 travels 6. Moved by 5 along x
    // instead, it starts at x = 5 and the ray at x = 0.5 passes beside it.
    EXPECT_FLOAT_EQ(mesh.collidesWithRay(translation(0, 0, 4), ray).segment.direction.z, -6.0f);
    EXPECT_EQ(mesh.collidesWithRay(translation(5, 0, 0), ray).kind, RayHitKind::Miss);
    // Scaled by 2 the triangle reaches (3, 0.5).
    EXPECT_EQ(mesh.collidesWithRay(scale(2), {{3, 0.5f, 10}, {0, 0, -1}}).kind, RayHitKind::Hit);
    EXPECT_EQ(mesh.collidesWithRay(Mirn::mat4_identity(), {{3, 0.5f, 10}, {0, 0, -1}}).kind, RayHitKind::Miss);
}

// The border belongs to the triangle: (1, 1) lies exactly on x + y = 2 and hits, while (1.5, 1.5)
// sums to 3 and misses. A ray lying in the triangle's plane is a miss even though it crosses the
// area.
TEST(CollisionMesh, EdgesCornersStartAndMisses) {
    std::vector<float> v;
    add_triangle(v, 0);
    const Mirn::CollisionMesh mesh(view(v));
    const Mat4 I = Mirn::mat4_identity();
    struct Case {
        const char* what;
        Ray ray;
        RayHitKind kind;
    };
    for (const Case& c : {Case{"edge", {{1, 0, 1}, {0, 0, -1}}, RayHitKind::Hit},
                          Case{"hypotenuse", {{1, 1, 1}, {0, 0, -1}}, RayHitKind::Hit},
                          Case{"corner", {{2, 0, 1}, {0, 0, -1}}, RayHitKind::Hit},
                          Case{"starts on it", {{0.5f, 0.5f, 0}, {0, 0, -1}}, RayHitKind::Hit},
                          Case{"in its plane", {{-1, 0.5f, 0}, {1, 0, 0}}, RayHitKind::Miss},
                          Case{"pointing away", {{0.5f, 0.5f, 1}, {0, 0, 1}}, RayHitKind::Miss},
                          Case{"outside", {{1.5f, 1.5f, 1}, {0, 0, -1}}, RayHitKind::Miss}}) {
        SCOPED_TRACE(c.what);
        const Mirn::RayHit hit = mesh.collidesWithRay(I, c.ray);
        EXPECT_EQ(hit.kind, c.kind);
        // A start on the surface is a hit at distance zero, so callers must not normalise the
        // segment's direction unchecked.
        if (std::string(c.what) == "starts on it") {
            EXPECT_EQ(Mirn::length(hit.segment.direction), 0.0f);
        }
    }
}

TEST(CollisionMesh, DegenerateTrianglesAreLoggedAndSkipped) {
    std::vector<float> v = {0, 0, 0, 0, 0, 0, 1, 1, 0};  // two equal corners
    add_triangle(v, -1);
    const Mirn::CollisionMesh mesh(view(v));
    // The mesh is built before either capture, so the message must come from the ray query, and
    // the second pass shows that it is repeated for each query. The good triangle at z = -1 is
    // still reached from z = 1, giving -2.
    for (int pass = 0; pass < 2; ++pass) {
        Mirn::TestUtil::LogCapture log;
        const Mirn::RayHit hit = mesh.collidesWithRay(Mirn::mat4_identity(), {{0.5f, 0.5f, 1}, {0, 0, -1}});
        EXPECT_TRUE(log.contains("Degenerate input, vertices do not describe a plane.")) << log.all();
        ASSERT_EQ(hit.kind, RayHitKind::Hit);
        EXPECT_FLOAT_EQ(hit.segment.direction.z, -2.0f);
    }
}

// The origin moves as a point, while the direction ignores translation and is not normalised
// again: a unit direction scaled by 2 has length 2.
TEST(CollisionMesh, RayTransformMovesOriginAndScalesDirection) {
    const Ray ray{{1, 2, 3}, {0, 0, -1}};
    const Ray moved = ray.transform(translation(1, 1, 1));
    EXPECT_EQ(moved.origin, (Vec3{2, 3, 4}));
    EXPECT_EQ(moved.direction, ray.direction);
    EXPECT_FLOAT_EQ(Mirn::length(ray.transform(scale(2)).direction), 2.0f);
}

TEST(Quad, DefaultAndTransforms) {
    const Mirn::Quad q;
    EXPECT_EQ(q.origin, (Vec3{0, 0, 0}));
    EXPECT_EQ(q.origin + q.edge_u + q.edge_v, (Vec3{1, 1, 0}));

    const Mirn::Quad moved = q.transform(translation(1, 2, 3));
    EXPECT_EQ(moved.origin, (Vec3{1, 2, 3}));
    // Edges are differences between corners, so a translation cancels out of them.
    EXPECT_EQ(moved.edge_u, q.edge_u);
    EXPECT_EQ(moved.edge_v, q.edge_v);

    const Mirn::Quad p({1, 1, 1}, {2, 0, 0}, {0, 0, 3});
    const Mirn::Quad doubled = p.transform(scale(2));
    EXPECT_EQ(doubled.origin, (Vec3{2, 2, 2}));
    EXPECT_EQ(doubled.edge_u, (Vec3{4, 0, 0}));
    EXPECT_EQ(doubled.edge_v, (Vec3{0, 0, 6}));

    // Corners map like points; the bottom row of the matrix is never read.
    Mat4 m = translation(1, -1, 2);
    // Element 1 adds half of x to y, a shear. The far corner (3, 1, 4) therefore maps to (4, 1.5,
    // 6), the same point reached by adding the transformed edges to the transformed origin.
    m[1] = 0.5f;
    Mat4 projective = m;
    // If the bottom row were read, w would become 7 * x, and a divide by it would make the two
    // quads differ.
    projective[3] = 7;
    projective[15] = 0;
    const Mirn::Quad a = p.transform(m), b = p.transform(projective);
    EXPECT_EQ(a.origin, b.origin);
    EXPECT_EQ(a.edge_u, b.edge_u);
    const Vec3 corner = p.origin + p.edge_u + p.edge_v;
    const Vec3 expected = Mirn::mat4_transform_point(m, corner);
    const Vec3 got = a.origin + a.edge_u + a.edge_v;
    EXPECT_FLOAT_EQ(got.x, expected.x);
    EXPECT_FLOAT_EQ(got.y, expected.y);
    EXPECT_FLOAT_EQ(got.z, expected.z);

    // An edge of zero length stays exactly zero under shear and translation.
    const Mirn::Quad zero({0, 0, 0}, {0, 0, 0}, {0, 1, 0});
    EXPECT_EQ(zero.transform(m).edge_u, (Vec3{0, 0, 0}));
}

}  // namespace
