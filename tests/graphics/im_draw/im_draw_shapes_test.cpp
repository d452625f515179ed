// Shape builders: triangle counts, vertex geometry and the items they leave.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "graphics/im_draw/im_draw_fixture.h"
#include "math/mat4.h"
#include "math/vec_ops.h"

namespace Mirn {
namespace {

using ImDrawShapes = TestUtil::ImDrawGlTest;


// Compares per component with an absolute tolerance, for values that pass through roots,
// trigonometry or decimal fractions such as 0.1. The checks don't stop the test, and a failure is
// reported at the lines in here rather than at the caller's, so a caller that loops needs a
// SCOPED_TRACE to tell its rounds apart.
void expect_near(Vec3 a, Vec3 b, float eps = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// Copies the positions into a vector, so that a test can compare a whole shape with == and the
// copy doesn't depend on what happens to the list afterwards.
std::vector<Vec3> positions_of(const ImDraw& list) {
    return std::vector<Vec3>(list.positions().begin(), list.positions().end());
}

// Builders emit separate triangles without sharing vertices, so the vertex count must be three
// times the triangle count. The polyline is left out of the table: with three or more points it
// makes a strip, where that rule does not hold.
TEST_F(ImDrawShapes, TriangleCountsOfEveryBuilder) {
    const Vec3 boxes[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    const Vec4 boxColors[] = {kRed, kRed, kRed};
    const Vec3 tris[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // All zero, since only the length of the uv stream is checked here.
    const Vec2 triUvs[6] = {};
    const Vec4 triColors[] = {kRed, kRed, kRed, kRed, kRed, kRed};
    struct Case {
        std::string name;
        std::function<void(ImDraw&)> build;
        int32_t triangles;
    };
    // Counts follow from the segment arguments: an arc of 7 segments has 7 * 2 = 14 triangles, a
    // cone of 10 has 10 sides plus 10 cap triangles, a torus has 6 * 30 * 2 = 360. The two rounded
    // borders differ by 24, which is 3 segments * 4 corners * 2 triangles. Lambdas that capture by
    // reference use the arrays above, which outlive the loop below.
    const std::vector<Case> cases = {
        {"line", [](ImDraw& l) { l.addLine(Vec3{}, Vec3{1, 0, 0}, kZ, 0.1f, kRed); }, 2},
        {"arc", [](ImDraw& l) { l.addArc(Vec3{}, 1, 0, 1, 0.1f, kZ, kRed, 7); }, 14},
        {"circle", [](ImDraw& l) { l.addCircle(Vec3{}, 1, 0.1f, kZ, kRed, 20); }, 40},
        {"cone", [](ImDraw& l) { l.addCone(Vec3{}, kZ, 1, 2, kRed, 10); }, 20},
        {"torus", [](ImDraw& l) { l.addTorus(Vec3{}, kZ, 1, 0.1f, kRed, 6, 30); }, 360},
        {"box", [](ImDraw& l) { l.addBox(Vec3{}, Vec3{1, 1, 1}, kRed); }, 12},
        {"boxes", [&](ImDraw& l) { l.addBoxes(Slice<const Vec3>(boxes, 3), Slice<const Vec4>(boxColors, 3), Vec3{1, 1, 1}); }, 36},
        {"triangles", [&](ImDraw& l) { l.addTriangles(Slice<const Vec3>(tris, 6), Slice<const Vec4>(triColors, 6)); }, 2},
        {"triangles with uvs",
         [&](ImDraw& l) {
             l.addTrianglesWithUvs(Slice<const Vec3>(tris, 6), Slice<const Vec2>(triUvs, 6), Slice<const Vec4>(triColors, 6));
         },
         2},
        {"image", [](ImDraw& l) { l.addImage(Vec3{}, Vec2{1, 1}, Texture(), Vec2{0, 1}, Vec2{1, 0}); }, 2},
        {"rectangle", [](ImDraw& l) { l.addRectangle(Vec3{}, Vec2{1, 1}, kRed); }, 2},
        {"border", [](ImDraw& l) { l.addRectangleBorder(Vec3{}, Vec2{1, 1}, 0.1f, kRed); }, 8},
        {"rounded", [](ImDraw& l) { l.addRectangleRounded(Vec3{}, Vec2{2, 1}, 0.2f, kRed); }, 26},
        {"rounded border 3", [](ImDraw& l) { l.addRectangleBorderRounded(Vec3{}, Vec2{2, 1}, 0.1f, 0.2f, 3, kRed); }, 44},
        {"rounded border 0 segments", [](ImDraw& l) { l.addRectangleBorderRounded(Vec3{}, Vec2{2, 1}, 0.1f, 0.2f, 0, kRed); }, 20},
        {"oriented rectangle",
         [](ImDraw& l) { l.addRectangleOriented(Vec3{}, Vec3{0, 1, 0}, Vec3{1, 0, 0}, Vec2{1, 1}, kRed); },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImDraw list = makeList();
        c.build(list);
        // The uv and colour streams run parallel to the positions; a builder that filled one of
        // them short would shift the attributes of every shape added after it.
        EXPECT_EQ(list.vertexCount(), 3 * c.triangles);
        EXPECT_EQ(list.uvs().len, list.vertexCount());
        EXPECT_EQ(list.colors().len, list.vertexCount());
    }
}

// With direction (1, 0, 0) and normal (0, 0, 1) the cross product is (0, -1, 0), so the first edge
// of the band lies at y = -0.5. Swapping the operands would exchange the two edges and fail the
// exact comparison.
TEST_F(ImDrawShapes, LineIsABandAcrossItsDirection) {
    ImDraw list = makeList();
    list.addLine(Vec3{0, 0, 0}, Vec3{2, 0, 0}, kZ, 1.0f, kRed);
    // Side = cross(direction, normal) * width / 2 = (0, -0.5, 0).
    const std::vector<Vec3> expected = {{0, -0.5f, 0}, {2, -0.5f, 0}, {0, 0.5f, 0},
                                        {0, 0.5f, 0},  {2, -0.5f, 0}, {2, 0.5f, 0}};
    EXPECT_EQ(positions_of(list), expected);
    const ImDrawItem* item = list.lastItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->kind, ImDrawItemKind::Parallelogram);
    // The item starts at the start point minus the side and spans the band: origin + edgeU + edgeV
    // = (2, -0.5, 0), the opposite corner.
    expect_near(item->origin, Vec3{0, 0.5f, 0});
    expect_near(item->edgeU, Vec3{2, 0, 0});
    expect_near(item->edgeV, Vec3{0, -1, 0});
}

// The origin is transformed as a point and the edges as directions. The x translation of 10
// therefore shows up in the origin alone, while the scale doubles edgeU from 1 to 2; edgeV runs
// along y and keeps its length.
TEST_F(ImDrawShapes, LineItemFollowsTheMatrixStack) {
    Mat4 m = mat4_identity();
    m[0] = 2;  // scale x by 2
    // Index 12 is the x translation, as matrices are stored column by column.
    m[12] = 10;
    ImDraw list = makeList();
    list.pushMatrix(m);
    list.addLine(Vec3{0, 0, 0}, Vec3{1, 0, 0}, kZ, 1.0f, kRed);
    const ImDrawItem* item = list.lastItem();
    ASSERT_NE(item, nullptr);
    expect_near(item->origin, Vec3{10, 0.5f, 0});
    expect_near(item->edgeU, Vec3{2, 0, 0});
    expect_near(item->edgeV, Vec3{0, -1, 0});
}

TEST_F(ImDrawShapes, PolylineWithOnePointOnlyMarksTheListDirty) {
    ImDraw list = makeList();
    // Gives the list something to draw and a known count of 6 vertices, so that vertices added by
    // the polyline would show.
    list.addRectangle(Vec3{}, Vec2{1, 1}, kRed);
    beginTarget();
    // Drawing clears the dirty flag that the rectangle set. Without this step the flag would
    // already be set and the check after the polyline would prove nothing.
    list.draw(context_, mat4_identity(), ImDrawViewport{0, 0, 0, kSize, kSize});
    endTarget();
    ASSERT_FALSE(list.dirty());
    const Vec3 point{1, 2, 3};
    list.addPolyline(Slice<const Vec3>(&point, 1), kZ, 1, kRed);
    EXPECT_TRUE(list.dirty());
    EXPECT_EQ(list.vertexCount(), 6);
}

// Two points have no join, so the result is the two plain triangles of addLine with its
// parallelogram item, not a strip. The positions are compared exactly, on a sloping segment.
TEST_F(ImDrawShapes, PolylineOfTwoPointsIsALine) {
    const Vec3 points[] = {{0, 0, 0}, {2, 1, 0}};
    ImDraw line = makeList();
    line.addLine(points[0], points[1], kZ, 0.5f, kRed);
    ImDraw poly = makeList();
    poly.addPolyline(Slice<const Vec3>(points, 2), kZ, 0.5f, kRed);
    EXPECT_EQ(positions_of(poly), positions_of(line));
    EXPECT_FALSE(poly.states().data[0].strip);
    ASSERT_NE(poly.lastItem(), nullptr);
    EXPECT_EQ(poly.lastItem()->kind, ImDrawItemKind::Parallelogram);
}

// Three points give 8 strip vertices: two at the start, four at the join and two at the end. The
// join repeats the shared inner corner as p[3] and p[5], which makes one triangle of the strip
// degenerate, and the triangle p[2], p[3], p[4] bridges the outer side of the turn.
TEST_F(ImDrawShapes, PolylineMitresItsJoins) {
    // A right-angle turn at (1, 0): sides (0, -1) then (1, 0); width 0.2, h = 0.1.
    const Vec3 points[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    ImDraw list = makeList();
    list.addPolyline(Slice<const Vec3>(points, 3), kZ, 0.2f, kRed);
    const std::vector<Vec3> p = positions_of(list);
    ASSERT_EQ(p.size(), 8u);
    expect_near(p[0], Vec3{0, -0.1f, 0});
    expect_near(p[1], Vec3{0, 0.1f, 0});
    // The mitre o = (sp + sn) * h / (1 + 0) = (0.1, -0.1) points along the next segment's side:
    // o . dn = -0.1 < 0, so the inner corner p - o = (0.9, 0.1) is shared.
    expect_near(p[2], Vec3{1, -0.1f, 0});
    expect_near(p[3], Vec3{0.9f, 0.1f, 0});
    expect_near(p[4], Vec3{1.1f, 0, 0});
    expect_near(p[5], Vec3{0.9f, 0.1f, 0});
    expect_near(p[6], Vec3{1.1f, 1, 0});
    expect_near(p[7], Vec3{0.9f, 1, 0});
    EXPECT_TRUE(list.states().data[0].strip);
    ASSERT_NE(list.lastItem(), nullptr);
    EXPECT_EQ(list.lastItem()->kind, ImDrawItemKind::Triangles);
    // The item counts the strip's vertices as stored, not three for each triangle.
    EXPECT_EQ(list.lastItem()->vertexCount, 8);
}

// The mitre divides by 1 + dot(sp, sn), which is 0 when the line turns straight back, so this join
// needs an offset of its own.
TEST_F(ImDrawShapes, PolylineTurningBackOffsetsByTheFullWidth) {
    // Out along +x and straight back: the sides are opposite (dot -1), no mitre exists.
    const Vec3 points[] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}};
    ImDraw list = makeList();
    list.addPolyline(Slice<const Vec3>(points, 3), kZ, 0.2f, kRed);
    const std::vector<Vec3> p = positions_of(list);
    ASSERT_EQ(p.size(), 8u);
    // o = normalize(next direction) * width = (-0.2, 0, 0); o . dn > 0: p + o, p - sp h, p + o, p - sn h.
    expect_near(p[2], Vec3{0.8f, 0, 0});
    expect_near(p[3], Vec3{1, 0.1f, 0});
    expect_near(p[4], Vec3{0.8f, 0, 0});
    expect_near(p[5], Vec3{1, -0.1f, 0});
    // A division by zero at the join would leave infinities or NaNs in the vertices.
    for (const Vec3& v : p) EXPECT_TRUE(is_finite(v));
}

// The second arc asks for 10.5 - 0.5 = 10 radians, more than the 6.2831855 of a full turn. Both
// use 16 segments, so after clamping the vertices pair up by index; the comparison allows for
// rounding in the sweep of the first.
TEST_F(ImDrawShapes, ArcSweepIsClampedToOneTurn) {
    ImDraw full = makeList();
    full.addArc(Vec3{}, 1, 0.5f, 0.5f + 6.2831855f, 0.1f, kZ, kRed, 16);
    ImDraw over = makeList();
    over.addArc(Vec3{}, 1, 0.5f, 10.5f, 0.1f, kZ, kRed, 16);
    const std::vector<Vec3> a = positions_of(full), b = positions_of(over);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) expect_near(a[i], b[i]);
}

// The width is centred on the radius: 2 - 0.5 / 2 = 1.75 and 2 + 0.5 / 2 = 2.25. Vertices lie on
// these two outlines only, with none in between.
TEST_F(ImDrawShapes, ArcPointsLieBetweenInnerAndOuterRadius) {
    ImDraw list = makeList();
    const Vec3 c{1, 2, 3};
    list.addArc(c, 2, 0, 1.5f, 0.5f, kZ, kRed, 8);
    for (const Vec3& p : list.positions()) {
        const float r = length(p - c);
        EXPECT_TRUE(std::fabs(r - 1.75f) < 1e-5f || std::fabs(r - 2.25f) < 1e-5f) << r;
        EXPECT_NEAR(p.z, 3, 1e-6f);
    }
}

// Normals along the y axis are the special case for building a circle's plane: a cross product
// with that same axis would be zero, and normalising it would give non-finite vertices.
TEST_F(ImDrawShapes, CircleFacingUpOrDownLiesInTheXzPlane) {
    for (const Vec3 normal : {Vec3{0, 1, 0}, Vec3{0, -1, 0}}) {
        SCOPED_TRACE(normal.y);
        ImDraw list = makeList();
        list.addCircle(Vec3{0, 5, 0}, 1, 0.1f, normal, kRed, 12);
        float maxX = 0, maxZ = 0;
        for (const Vec3& p : list.positions()) {
            ASSERT_TRUE(is_finite(p));
            EXPECT_NEAR(p.y, 5, 1e-6f);
            maxX = std::max(maxX, std::fabs(p.x));
            maxZ = std::max(maxZ, std::fabs(p.z));
        }
        // The outer radius is 1 + 0.1 / 2 = 1.05. Twelve segments step by 30 degrees, so vertices
        // fall on both the x and the z axis; a segment count not divisible by four would miss one
        // of these extremes.
        EXPECT_NEAR(maxX, 1.05f, 1e-4f);
        EXPECT_NEAR(maxZ, 1.05f, 1e-4f);
    }
}

// The axis has length 2 on purpose: the tip lands at z = 3, the height, and not at 6, so only the
// direction of the axis counts. Side and cap triangles alternate, which is why p[4], the middle
// vertex of the second triangle, is the base centre.
TEST_F(ImDrawShapes, ConeHasItsApexAlongTheAxis) {
    ImDraw list = makeList();
    list.addCone(Vec3{1, 0, 0}, Vec3{0, 0, 2}, 0.5f, 3, kRed, 6);
    const std::vector<Vec3> p = positions_of(list);
    // Side triangles are (base i, tip, base i+1).
    expect_near(p[1], Vec3{1, 0, 3});
    expect_near(p[4], Vec3{1, 0, 0});  // bottom cap through the base centre
    EXPECT_NEAR(length(p[0] - Vec3{1, 0, 0}), 0.5f, 1e-5f);
}

TEST_F(ImDrawShapes, TorusStaysWithinItsTube) {
    ImDraw list = makeList();
    list.addTorus(Vec3{}, Vec3{0, 1, 0}, 2, 0.25f, kRed, 6, 12);
    for (const Vec3& p : list.positions()) {
        // Distance from the ring circle (radius 2 in the XZ plane) is the tube radius.
        const float ring = std::sqrt(p.x * p.x + p.z * p.z);
        EXPECT_NEAR(std::hypot(ring - 2, p.y), 0.25f, 1e-5f);
    }
}

// Halves of these sizes are whole numbers, 1 +- 1, 2 +- 2 and 3 +- 3, so the corners are exact in
// floating point and can be compared with ==.
TEST_F(ImDrawShapes, BoxSpansCentrePlusMinusHalfTheSize) {
    ImDraw list = makeList();
    list.addBox(Vec3{1, 2, 3}, Vec3{2, 4, 6}, kRed);
    for (const Vec3& p : list.positions()) {
        EXPECT_TRUE(p.x == 0 || p.x == 2);
        EXPECT_TRUE(p.y == 0 || p.y == 4);
        EXPECT_TRUE(p.z == 0 || p.z == 6);
    }
}

// A box takes 12 * 3 = 36 vertices, so the second item starts at vertex 36, and vertex 71 is the
// last of the second box and carries its colour.
TEST_F(ImDrawShapes, EachOfTheBoxesIsItsOwnItem) {
    const Vec3 centers[] = {{0, 0, 0}, {5, 0, 0}};
    const Vec4 colors[] = {kRed, Vec4{0, 1, 0, 1}};
    ImDraw list = makeList();
    list.addBoxes(Slice<const Vec3>(centers, 2), Slice<const Vec4>(colors, 2), Vec3{1, 1, 1});
    ASSERT_NE(list.lastItem(), nullptr);
    EXPECT_EQ(list.lastItem()->vertexCount, 36);
    EXPECT_EQ(list.lastItem()->firstVertex, 36);
    EXPECT_EQ(list.colors().data[0], kRed);
    EXPECT_EQ(list.colors().data[71], colors[1]);
}

// The input is stored in its given order and unchanged, so exact equality holds for all three
// attributes.
TEST_F(ImDrawShapes, TrianglesKeepTheirPerVertexColoursAndUvs) {
    const Vec3 p[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const Vec2 uv[] = {{0, 0}, {1, 0}, {0.5f, 1}};
    const Vec4 c[] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    ImDraw list = makeList();
    list.addTrianglesWithUvs(Slice<const Vec3>(p, 3), Slice<const Vec2>(uv, 3), Slice<const Vec4>(c, 3));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list.positions().data[i], p[i]);
        EXPECT_EQ(list.uvs().data[i], uv[i]);
        EXPECT_EQ(list.colors().data[i], c[i]);
    }
    // Supplying uvs does not by itself bind a texture.
    EXPECT_FALSE(list.states().data[0].texture.valid());
}

// The first uv belongs to the top-left corner and the second to the bottom-right. Passing (0, 1)
// and (1, 0) puts the larger v at the top, which shows a texture stored from its bottom row
// upright.
TEST_F(ImDrawShapes, ImageCornersCarryTheGivenUvsUpright) {
    const Texture tex = Texture::create({2, 2}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Nearest,
                                        TextureWrap::ClampToEdge);
    ImDraw list = makeList();
    list.addImage(Vec3{0, 0, 1}, Vec2{2, 4}, tex, Vec2{0, 1}, Vec2{1, 0});
    EXPECT_EQ(list.states().data[0].texture.id(), tex.id());
    // (top-left, top-right, bottom-left), (top-right, bottom-right, bottom-left)
    const std::vector<Vec3> p = positions_of(list);
    const std::vector<Vec3> expected = {{-1, 2, 1}, {1, 2, 1}, {-1, -2, 1}, {1, 2, 1}, {1, -2, 1}, {-1, -2, 1}};
    EXPECT_EQ(p, expected);
    EXPECT_EQ(list.uvs().data[0], (Vec2{0, 1}));  // the top-left shows the texture's top row
    // Vertex 4 is the bottom-right corner, the middle one of the second triangle.
    EXPECT_EQ(list.uvs().data[4], (Vec2{1, 0}));
    for (const Vec4& c : list.colors()) EXPECT_EQ(c, (Vec4{1, 1, 1, 1}));
}

// The uv is the vertex's place within the rectangle: around the centre (3, 4) with size (2, 1),
// the corner (2, 3.5) gets (0, 0) and the corner (4, 4.5) gets (1, 1).
TEST_F(ImDrawShapes, RectangleUvsRunFromBottomLeftToTopRight) {
    ImDraw list = makeList();
    list.addRectangle(Vec3{3, 4, 5}, Vec2{2, 1}, kRed);
    for (int i = 0; i < list.vertexCount(); ++i) {
        const Vec3 p = list.positions().data[i];
        const Vec2 uv = list.uvs().data[i];
        EXPECT_FLOAT_EQ(uv.x, (p.x - 3) / 2 + 0.5f);
        EXPECT_FLOAT_EQ(uv.y, (p.y - 4) / 1 + 0.5f);
        EXPECT_EQ(p.z, 5);
    }
}

// Half the width goes to either side of an edge: for half sizes 2 and 1 and width 0.5 the outer
// outline is at 2.25 and 1.25, the inner at 1.75 and 0.75.
TEST_F(ImDrawShapes, RectangleBorderIsCentredOnTheEdges) {
    ImDraw list = makeList();
    list.addRectangleBorder(Vec3{}, Vec2{4, 2}, 0.5f, kRed);
    float maxX = 0, maxY = 0;
    for (const Vec3& p : list.positions()) {
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
        // Every vertex is on the outer or the inner outline.
        const bool onOuter = std::fabs(std::fabs(p.x) - 2.25f) < 1e-6f || std::fabs(std::fabs(p.y) - 1.25f) < 1e-6f;
        const bool onInner = std::fabs(std::fabs(p.x) - 1.75f) < 1e-6f || std::fabs(std::fabs(p.y) - 0.75f) < 1e-6f;
        EXPECT_TRUE(onOuter || onInner);
    }
    EXPECT_FLOAT_EQ(maxX, 2.25f);
    EXPECT_FLOAT_EQ(maxY, 1.25f);
    const ImDrawItem* item = list.lastItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->kind, ImDrawItemKind::Parallelogram);
    // The item covers the full outer rectangle, 4.5 by 2.5, including the empty middle.
    expect_near(item->origin, Vec3{-2.25f, -1.25f, 0});
    expect_near(item->edgeU, Vec3{4.5f, 0, 0});
    expect_near(item->edgeV, Vec3{0, 2.5f, 0});
}

TEST_F(ImDrawShapes, RoundedRectangleCornersAreArcs) {
    ImDraw list = makeList();
    list.addRectangleRounded(Vec3{}, Vec2{4, 2}, 0.5f, kRed);
    // Nothing pokes beyond the corner arcs: outside the inner box every vertex is within r of
    // the nearest arc centre (+-1.5, +-0.5).
    for (const Vec3& p : list.positions()) {
        EXPECT_LE(std::fabs(p.x), 2 + 1e-5f);
        EXPECT_LE(std::fabs(p.y), 1 + 1e-5f);
        // Both terms are zero within the inner box, so a vertex on a straight side is measured
        // along one axis only. A square corner at (2, 1) would give hypot(0.5, 0.5) = 0.71 and
        // fail.
        const float dx = std::max(0.0f, std::fabs(p.x) - 1.5f), dy = std::max(0.0f, std::fabs(p.y) - 0.5f);
        EXPECT_LE(std::hypot(dx, dy), 0.5f + 1e-5f);
    }
}

// A negative radius selects width / 4, here 0.4 / 4 = 0.1. Dividing by a power of two adds no
// rounding, so both lists can match exactly.
TEST_F(ImDrawShapes, RoundedBorderWithANegativeRadiusUsesAQuarterOfTheWidth) {
    ImDraw negative = makeList();
    negative.addRectangleBorderRounded(Vec3{}, Vec2{4, 2}, 0.4f, -1, 2, kRed);
    ImDraw quarter = makeList();
    quarter.addRectangleBorderRounded(Vec3{}, Vec2{4, 2}, 0.4f, 0.1f, 2, kRed);
    EXPECT_EQ(positions_of(negative), positions_of(quarter));
}

// Unlike the plain border, the width goes inwards, so the extents stay at half the size, 2 and 1.
// The outer corner radius is 0.2 + 0.3 = 0.5, which puts the arc centres at (2 - 0.5, 1 - 0.5) =
// (1.5, 0.5).
TEST_F(ImDrawShapes, RoundedBorderStaysInsideItsSize) {
    ImDraw list = makeList();
    list.addRectangleBorderRounded(Vec3{}, Vec2{4, 2}, 0.2f, 0.3f, 4, kRed);
    float maxX = 0, maxY = 0;
    for (const Vec3& p : list.positions()) {
        maxX = std::max(maxX, std::fabs(p.x));
        maxY = std::max(maxY, std::fabs(p.y));
        // Corners: every vertex lies on the inner (r = 0.3) or outer (g = 0.5) corner radius.
        const float dx = std::fabs(p.x) - 1.5f, dy = std::fabs(p.y) - 0.5f;
        // Only vertices beyond the arc centre on both axes belong to a corner; those of the
        // straight sides are not bound to a radius. The margin keeps rounding noise from counting
        // as beyond.
        if (dx > 1e-5f && dy > 1e-5f) {
            const float rho = std::hypot(dx, dy);
            EXPECT_TRUE(std::fabs(rho - 0.3f) < 1e-5f || std::fabs(rho - 0.5f) < 1e-5f) << rho;
        }
    }
    EXPECT_FLOAT_EQ(maxX, 2);
    EXPECT_FLOAT_EQ(maxY, 1);
}

TEST_F(ImDrawShapes, OrientedRectangleTurnsItsStateAndLeavesNoItem) {
    ImDraw list = makeList();
    // Up along +z, right along +x: the rectangle stands in the XZ plane, facing -y.
    list.addRectangleOriented(Vec3{1, 0, 0}, Vec3{0, 0, 1}, Vec3{1, 0, 0}, Vec2{2, 2}, kRed);
    // The list is fresh, so a null last item means that this builder added none.
    EXPECT_EQ(list.lastItem(), nullptr);
    // The turn is kept in the matrix of the shape's own state, and a further state follows it so
    // that shapes added later are not turned as well.
    ASSERT_GE(list.states().len, 2);
    const ImDrawState& drawn = list.states().data[0];
    EXPECT_EQ(drawn.endVertex, 6);
    // The matrix maps the flat rectangle's top-left (0, 1, 0) to (0, 0, 1).
    const Vec3 corner = mat4_transform_point(drawn.matrix, Vec3{0, 1, 0});
    expect_near(corner, Vec3{0, 0, 1});
    // The rectangle's centre is mapped onto itself: it turns in place.
    expect_near(mat4_transform_point(drawn.matrix, Vec3{1, 0, 0}), Vec3{1, 0, 0});
    // The state left for further drawing has the untouched matrix again.
    EXPECT_EQ(list.states().data[list.states().len - 1].matrix, mat4_identity());
}

}  // namespace
}  // namespace Mirn
