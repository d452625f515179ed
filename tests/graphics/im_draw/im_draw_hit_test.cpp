// Hover, click and hit tests of the last item, and taking it back.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "graphics/im_draw/im_draw_fixture.h"

namespace Mirn {
namespace {

using ImDrawHit = TestUtil::ImDrawGlTest;


// Straight down the z axis through (x, y), from above everything the tests draw.
Ray ray_at(float x, float y) { return Ray{Vec3{x, y, 10}, Vec3{0, 0, -1}}; }

using Build = std::function<void(ImDraw&)>;

// One shape with two points in the XY plane. A mouse ray straight down through `inside` must hit
// the last item that `build` adds, and one through `outside` must miss it.
struct ShapeCase {
    std::string name;
    // Runs on several lists per test, once after another rectangle and a tint, so it must not
    // count on an empty list or on default state.
    Build build;
    Vec2 inside;
    Vec2 outside;
};

// The point arrays are static because the lambdas capture nothing and run after this function has
// returned.
std::vector<ShapeCase> shape_cases() {
    // An L: along x to (1, 0), then up. The point (1.05, 0.6) lies 0.05 off the second segment,
    // while (0.5, 0.5) is half a unit from both.
    static const Vec3 polyline[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    // The centres are 5 apart and the boxes 1 wide, so they span x from -0.5 to 0.5 and from 4.5
    // to 5.5. A ray at x = 0 therefore meets the first box alone.
    static const Vec3 boxes[] = {{0, 0, 0}, {5, 0, 0}};
    static const Vec4 boxColors[] = {kRed, kRed};
    // The slanted edge is x + y = 1: (0.2, 0.2) sums to 0.4 and is inside, (0.8, 0.8) sums to 1.6
    // and is outside.
    static const Vec3 tris[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    static const Vec2 uvs[] = {{0, 0}, {1, 0}, {0, 1}};
    static const Vec4 colors[] = {kRed, kRed, kRed};
    return {
        {"line", [](ImDraw& l) { l.addLine(Vec3{}, Vec3{2, 0, 0}, kZ, 0.5f, kRed); }, {1, 0.1f}, {1, 0.5f}},
        {"polyline first segment", [](ImDraw& l) { l.addPolyline({polyline, 3}, kZ, 0.2f, kRed); }, {0.5f, 0}, {0.5f, 0.5f}},
        {"polyline second segment", [](ImDraw& l) { l.addPolyline({polyline, 3}, kZ, 0.2f, kRed); }, {1.05f, 0.6f}, {0.5f, 0.5f}},
        // Angle 0 lies at +y, growing angles turn towards -x.
        {"arc", [](ImDraw& l) { l.addArc(Vec3{}, 1, 0, 1.5707964f, 0.2f, kZ, kRed, 16); }, {-0.7071f, 0.7071f}, {0.7071f, 0.7071f}},
        {"circle", [](ImDraw& l) { l.addCircle(Vec3{}, 1, 0.2f, kZ, kRed, 32); }, {1, 0}, {0, 0}},
        {"cone", [](ImDraw& l) { l.addCone(Vec3{}, kZ, 1, 1, kRed, 16); }, {0.2f, 0.2f}, {1.5f, 0}},
        {"torus", [](ImDraw& l) { l.addTorus(Vec3{}, kZ, 1, 0.2f, kRed, 8, 32); }, {1, 0}, {0, 0}},
        {"box", [](ImDraw& l) { l.addBox(Vec3{}, Vec3{1, 1, 1}, kRed); }, {0.4f, 0.4f}, {0.6f, 0}},
        // Only the last of the boxes is the last item.
        {"boxes", [](ImDraw& l) { l.addBoxes({boxes, 2}, {boxColors, 2}, Vec3{1, 1, 1}); }, {5, 0}, {0, 0}},
        {"triangles", [](ImDraw& l) { l.addTriangles({tris, 3}, {colors, 3}); }, {0.2f, 0.2f}, {0.8f, 0.8f}},
        {"triangles with uvs", [](ImDraw& l) { l.addTrianglesWithUvs({tris, 3}, {uvs, 3}, {colors, 3}); }, {0.2f, 0.2f}, {0.8f, 0.8f}},
        {"image", [](ImDraw& l) { l.addImage(Vec3{}, Vec2{2, 2}, Texture(), Vec2{0, 1}, Vec2{1, 0}); }, {0.9f, 0.9f}, {1.1f, 0}},
        {"rectangle", [](ImDraw& l) { l.addRectangle(Vec3{}, Vec2{2, 2}, kRed); }, {-0.9f, 0.9f}, {0, 1.1f}},
        // A border reports its inside too.
        {"border", [](ImDraw& l) { l.addRectangleBorder(Vec3{}, Vec2{2, 2}, 0.2f, kRed); }, {0, 0}, {1.2f, 0}},
        {"rounded", [](ImDraw& l) { l.addRectangleRounded(Vec3{}, Vec2{2, 2}, 0.5f, kRed); }, {0, 0}, {0.95f, 0.95f}},
        {"rounded border", [](ImDraw& l) { l.addRectangleBorderRounded(Vec3{}, Vec2{2, 2}, 0.2f, 0.3f, 4, kRed); }, {0, 0.95f}, {0, 0}},
        {"text", [](ImDraw& l) { l.addText("AB", Vec3{}, Vec3{0, 1, 0}, Vec3{1, 0, 0}, kRed); }, {0.5f, 0.5f}, {-1, 0.5f}},
        {"aligned text",
         [](ImDraw& l) {
             l.addTextAligned("AB", Vec3{}, Vec2{4, 1}, 1, Vec3{0, 1, 0}, Vec3{1, 0, 0}, ImDrawTextAlign::Center, kRed);
         },
         {0, 0}, {3, 0}},
        {"left-aligned text",
         [](ImDraw& l) {
             // The layout box is 4 wide around the origin, so x = 1.5 is still inside it. The miss
             // there shows that the hit area follows the text, not the box it is aligned in.
             l.addTextAligned("AB", Vec3{}, Vec2{4, 1}, 1, Vec3{0, 1, 0}, Vec3{1, 0, 0}, ImDrawTextAlign::Left, kRed);
         },
         {-1.5f, 0}, {1.5f, 0}},
    };
}

// The hover flag and the hit record are checked side by side, so they cannot drift apart for one
// shape kind.
TEST_F(ImDrawHit, EveryShapeKindAnswersForThePointUnderTheMouse) {
    for (const ShapeCase& c : shape_cases()) {
        SCOPED_TRACE(c.name);
        ImDraw hit = makeList(ray_at(c.inside.x, c.inside.y));
        c.build(hit);
        EXPECT_TRUE(hit.isLastItemHovered());
        EXPECT_TRUE(hit.lastItemHit().hit());
        // A second list is needed because the mouse ray is fixed when a list is made.
        ImDraw miss = makeList(ray_at(c.outside.x, c.outside.y));
        c.build(miss);
        EXPECT_FALSE(miss.isLastItemHovered());
        EXPECT_FALSE(miss.lastItemHit().hit());
    }
}

// Takes each shape back from a list that already holds a rectangle, and compares the vertex arrays
// and the drawing states with those from before the shape.
TEST_F(ImDrawHit, RemovingTheLastItemRestoresTheList) {
    for (const ShapeCase& c : shape_cases()) {
        // addBoxes adds one item per box; only the last box can be taken back.
        if (c.name == "boxes") continue;
        SCOPED_TRACE(c.name);
        ImDraw list = makeList(ray_at(c.inside.x, c.inside.y));
        // These six vertices must survive. The rectangle covers 2.5 to 3.5 on both axes, clear of
        // the `inside` points, so it cannot answer the hover check below.
        list.addRectangle(Vec3{3, 3, 0}, Vec2{1, 1}, Vec4{0, 1, 0, 1});
        // The tint differs from the rectangle's, so the shape cannot join the rectangle's state.
        // Removal has to cope with a state opened after the setter.
        list.setTint(Vec4{1, 1, 1, 0.5f});
        // Copies, not views: the arrays change when the shape is added and taken back.
        const std::vector<Vec3> positions(list.positions().begin(), list.positions().end());
        const std::vector<Vec2> uvs(list.uvs().begin(), list.uvs().end());
        const std::vector<Vec4> colors(list.colors().begin(), list.colors().end());
        c.build(list);
        list.removeLastItem();
        EXPECT_EQ(std::vector<Vec3>(list.positions().begin(), list.positions().end()), positions);
        EXPECT_EQ(std::vector<Vec2>(list.uvs().begin(), list.uvs().end()), uvs);
        EXPECT_EQ(std::vector<Vec4>(list.colors().begin(), list.colors().end()), colors);
        // The states that draw anything are those from before.
        int32_t drawing = 0;
        // States without vertices are skipped, since the setter and the removal may leave one
        // behind that draws nothing.
        for (const ImDrawState& s : list.states()) {
            if (!s.hasVertices()) continue;
            ++drawing;
            EXPECT_EQ(s.firstVertex, 0);
            EXPECT_EQ(s.endVertex, 6);
            EXPECT_TRUE(s.stripRestarts.empty());
        }
        // Keeps the loop from passing without having checked a state.
        EXPECT_EQ(drawing, 1);
        EXPECT_FALSE(list.isLastItemHovered());
        list.removeLastItem();  // nothing left to take back
        // The rectangle came before the setter, so it is no longer the last item and the second
        // removal must leave its six vertices alone.
        EXPECT_EQ(list.vertexCount(), 6);
    }
}

// A polyline that joins an existing strip state adds a restart index as well as vertices, and
// removal has to undo both.
TEST_F(ImDrawHit, RemovingASecondPolylineDropsItsRestart) {
    const Vec3 points[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    ImDraw list = makeList();
    list.addPolyline({points, 3}, kZ, 0.1f, kRed);
    list.addPolyline({points, 3}, kZ, 0.1f, kRed);
    ASSERT_EQ(list.states().data[0].stripRestarts.size(), 1u);
    list.removeLastItem();
    EXPECT_TRUE(list.states().data[0].stripRestarts.empty());
    // A three-point polyline makes 8 strip vertices, so the end moves back from 16 to 8, the index
    // where the dropped restart was.
    EXPECT_EQ(list.states().data[0].endVertex, 8);
}

// The rectangle's vertices stay in the list and still lie under the ray; the setter drops only the
// record of the last item.
TEST_F(ImDrawHit, ASetterForgetsTheItem) {
    ImDraw list = makeList(ray_at(0, 0));
    list.addRectangle(Vec3{}, Vec2{1, 1}, kRed);
    ASSERT_TRUE(list.isLastItemHovered());
    list.setTint(kRed);
    EXPECT_FALSE(list.isLastItemHovered());
    EXPECT_EQ(list.lastItemHit().kind, RayHitKind::Miss);
}

TEST_F(ImDrawHit, OrientedRectanglesLeaveNothingToHover) {
    ImDraw list = makeList(ray_at(0, 0));
    // The rectangle's centre lies on the ray and its axes are y and x, so the miss comes from the
    // kind of item and not from where it lies.
    list.addRectangleOriented(Vec3{}, Vec3{0, 1, 0}, Vec3{1, 0, 0}, Vec2{2, 2}, kRed);
    EXPECT_FALSE(list.isLastItemHovered());
}

TEST_F(ImDrawHit, ALineSeenEdgeOnIsNotHovered) {
    // The band lies in the XZ plane, which contains the ray.
    ImDraw list = makeList(ray_at(1, 0));
    list.addLine(Vec3{}, Vec3{2, 0, 0}, Vec3{0, 1, 0}, 0.5f, kRed);
    EXPECT_FALSE(list.isLastItemHovered());
}

TEST_F(ImDrawHit, TriangleItemsAreTestedThroughTheirMatrix) {
    Mat4 m = mat4_identity();
    m[0] = 2;  // x scaled by 2
    // Element 12 is the x translation, so local x maps to 2x + 10, and 0.9 lands on 11.8.
    m[12] = 10;
    ImDraw at = makeList(ray_at(11.8f, 0));  // local x = 0.9
    at.pushMatrix(m);
    at.addRectangle(Vec3{}, Vec2{2, 2}, kRed);
    EXPECT_TRUE(at.isLastItemHovered());
    const RayHit hit = at.lastItemHit();
    ASSERT_TRUE(hit.hit());
    // The hit record is in the item's own space.
    EXPECT_NEAR(hit.segment.origin.x, 0.9f, 1e-5f);
    EXPECT_NEAR(hit.point().z, 0, 1e-5f);
    // World x = 0.5 is local (0.5 - 10) / 2 = -4.75, outside the rectangle's -1 to 1. Without the
    // matrix the ray would hit, so this catches a test made in world space.
    ImDraw off = makeList(ray_at(0.5f, 0));
    off.pushMatrix(m);
    off.addRectangle(Vec3{}, Vec2{2, 2}, kRed);
    EXPECT_FALSE(off.isLastItemHovered());
}

// The ray's direction has length 2 on purpose. The plane z = 0 is 10 below the origin, so the
// recorded direction is the given one scaled by 5: z = -10, ending at the hit point.
TEST_F(ImDrawHit, ParallelogramHitsRecordTheRayToTheHitPoint) {
    ImDraw list = makeList(Ray{Vec3{1, 0.1f, 10}, Vec3{0, 0, -2}});
    list.addLine(Vec3{}, Vec3{2, 0, 0}, kZ, 0.5f, kRed);
    const RayHit hit = list.lastItemHit();
    ASSERT_TRUE(hit.hit());
    EXPECT_EQ(hit.segment.origin, (Vec3{1, 0.1f, 10}));
    EXPECT_NEAR(hit.segment.direction.z, -10, 1e-5f);
    // A list without items reports a miss.
    EXPECT_EQ(makeList().lastItemHit().kind, RayHitKind::Miss);
}

// The rectangle covers pixels 6 to 14 on both axes. The cursor counts y from the top, so it
// becomes (x - leftOffset, 64 - y): (30, 54) with offset 20 gives (10, 10), a hit, and (10, 54)
// with offset 20 gives x = -10, a miss.
TEST_F(ImDrawHit, PixelSpaceItemsAnswerToTheCursorAndViewSpaceItemsNever) {
    env_.framebuffer = {64, 64};
    struct Case {
        Vec2i cursor;
        int32_t leftOffset;
        bool hovered;
    };
    for (const Case& c : std::initializer_list<Case>{{{10, 54}, 0, true},  // pixel (10, 10)
                                                      {{10, 30}, 0, false},
                                                      {{30, 54}, 20, true},  // the GUI sidebar shifts the view
                                                      {{10, 54}, 20, false}}) {
        SCOPED_TRACE(c.cursor.x * 1000 + c.cursor.y + c.leftOffset * 100000);
        env_.cursor = c.cursor;
        env_.leftOffset = c.leftOffset;
        // This ray would pass through the rectangle in all four cases, so the expected misses also
        // show that pixel space ignores it.
        ImDraw list = makeList(ray_at(10, 10));
        list.pushPixelSpace();
        list.addRectangle(Vec3{10, 10, 0}, Vec2{8, 8}, kRed);
        EXPECT_EQ(list.isLastItemHovered(), c.hovered);
    }
    // Back to a cursor that hits in pixel space, so the miss below is due to view space.
    env_.cursor = {10, 54};
    env_.leftOffset = 0;
    ImDraw view = makeList(ray_at(0, 0));
    view.pushViewSpace();
    view.addRectangle(Vec3{}, Vec2{1, 1}, kRed);
    EXPECT_FALSE(view.isLastItemHovered());
}

TEST_F(ImDrawHit, ClickAndHoldNeedHoverAndTheButton) {
    struct Case {
        bool overItem;
        bool pressed;
        bool down;
        bool clicked;
        bool held;
    };
    // The second row is a button held since earlier: held but not clicked. The third is a press
    // already released: clicked but not held. The last has both button signals but no hover.
    for (const Case& c : std::initializer_list<Case>{{true, true, true, true, true},
                                                      {true, false, true, false, true},
                                                      {true, true, false, true, false},
                                                      {false, true, true, false, false}}) {
        // One digit per flag: 101 means over the item, not pressed, down.
        SCOPED_TRACE(static_cast<int>(c.overItem) * 100 + static_cast<int>(c.pressed) * 10 + static_cast<int>(c.down));
        env_.pressed = c.pressed;
        env_.down = c.down;
        ImDraw list = makeList(c.overItem ? ray_at(0, 0) : ray_at(5, 5));
        list.addRectangle(Vec3{}, Vec2{1, 1}, kRed);
        EXPECT_EQ(list.isLastItemClicked(), c.clicked);
        EXPECT_EQ(list.isLastItemHeld(), c.held);
    }
}

TEST_F(ImDrawHit, HoverTestsMarkTheListDirty) {
    ImDraw list = makeList(ray_at(0, 0));
    list.addRectangle(Vec3{}, Vec2{1, 1}, kRed);
    render(list);
    // A fresh list starts dirty, so without this check the last expectation could pass even if the
    // hover test changed nothing.
    ASSERT_FALSE(list.dirty());
    list.isLastItemHovered();
    EXPECT_TRUE(list.dirty());
}

}  // namespace
}  // namespace Mirn
