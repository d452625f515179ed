// The draw list's states: the push rule, the setters, the matrix stack, latches.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "graphics/im_draw/im_draw_fixture.h"
#include "graphics/im_draw/im_draw_font.h"
#include "graphics/im_draw/im_draw_shader.h"

namespace Mirn {
namespace {

using TestUtil::ImDrawGlTest;
using ImDrawList = ImDrawGlTest;


// Matrices are stored column by column, so elements 12 to 14 hold the translation.
Mat4 translated(float x, float y, float z) {
    Mat4 m = mat4_identity();
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

// Other tests count states from here: a list starts with one state that has no vertices yet, not
// with an empty state array.
TEST_F(ImDrawList, FreshListHasTheDefaultStateWithTheFontTexture) {
    ImDraw list = makeList();
    ASSERT_TRUE(list.isValid());
    ASSERT_EQ(list.states().len, 1);
    const ImDrawState& s = list.states().data[0];
    EXPECT_TRUE(s.depthTest);
    EXPECT_TRUE(s.writeZ);
    EXPECT_EQ(s.space, ImDrawSpace::World);
    EXPECT_EQ(s.layer, -1);
    EXPECT_EQ(s.tint, kWhite);
    EXPECT_EQ(s.videoPlacementId, -1);
    EXPECT_EQ(s.texture.id(), context_.defaultFont().texture().id());
    // The stack starts with one identity entry, so a single push gives a depth of 2.
    EXPECT_EQ(list.matrixStackDepth(), 1);
    EXPECT_EQ(list.matrixStackTop(), mat4_identity());
    EXPECT_TRUE(list.dirty());
    EXPECT_FALSE(list.latchUsed());
    EXPECT_EQ(list.lastItem(), nullptr);
}

TEST_F(ImDrawList, AListAfterADestroyedOneStartsEmpty) {
    // The arrays of a destroyed list go to the next list of the context: nothing of it shows.
    for (int frame = 0; frame < 6; ++frame) {
        // Both lists of a pass die at its end, so from the second pass on `makeList` may hand out
        // arrays that have been used.
        SCOPED_TRACE(frame);
        ImDraw list = makeList();
        EXPECT_EQ(list.vertexCount(), 0);
        EXPECT_EQ(list.uvs().len, 0);
        EXPECT_EQ(list.colors().len, 0);
        ASSERT_EQ(list.states().len, 1);
        EXPECT_EQ(list.states().data[0].tint, kWhite);
        EXPECT_EQ(list.states().data[0].endVertex, 0);
        // The tint, the latch and the text leave values in the states, positions, uvs and colours,
        // so whatever is not cleared would show in the next pass.
        list.setTint(kRed);
        list.latchBackbuffer(2);
        list.addText("frame", Vec3{}, Vec3{0, 1, 0}, Vec3{1, 0, 0}, kRed);
        ImDraw second = makeList();  // two alive at once
        second.addRectangle(Vec3{}, Vec2{1, 1}, kRed);
        // Six vertices are the rectangle's alone: two living lists must not share arrays, or the
        // text of the first would be counted too.
        EXPECT_EQ(second.vertexCount(), 6);
    }
}

// The default state carries the font texture and a rectangle has none. As the state has no
// vertices yet, it is changed in place instead of being followed by a second one.
TEST_F(ImDrawList, OneRectangleLeavesExactlyOneState) {
    ImDraw list = makeList();
    list.addRectangle(Vec3{}, Vec2{1, 1}, kRed);
    ASSERT_EQ(list.states().len, 1);
    const ImDrawState& s = list.states().data[0];
    EXPECT_EQ(s.firstVertex, 0);
    EXPECT_EQ(s.endVertex, 6);
    EXPECT_FALSE(s.texture.valid());
    EXPECT_FALSE(s.strip);
    EXPECT_FALSE(s.continues);
}

// No shape is added while the tint is red, so the second rectangle compares equal to the first
// one's state and extends it from 6 to 12 vertices.
TEST_F(ImDrawList, SettingAValueAndSettingItBackLeavesNoTrace) {
    ImDraw list = makeList();
    list.addRectangle(Vec3{}, Vec2{1, 1}, kRed);
    list.setTint(kRed);
    list.setTint(kWhite);
    list.addRectangle(Vec3{}, Vec2{1, 1}, kRed);
    ASSERT_EQ(list.states().len, 1);
    EXPECT_EQ(list.states().data[0].endVertex, 12);
}

TEST_F(ImDrawList, ARunOfSettersBetweenShapesLeavesOneState) {
    ImDraw list = makeList();
    list.addRectangle(Vec3{}, Vec2{1, 1}, kRed);
    list.setTint(kRed);
    list.setLayer(4);
    list.setDepthTest(false);
    list.addRectangle(Vec3{}, Vec2{1, 1}, kRed);
    // Three setters give one new state, not three: a state without vertices takes further changes,
    // and only a shape fixes it.
    ASSERT_EQ(list.states().len, 2);
    const ImDrawState& s = list.states().data[1];
    EXPECT_EQ(s.tint, kRed);
    EXPECT_EQ(s.layer, 4);
    EXPECT_FALSE(s.depthTest);
    EXPECT_EQ(s.firstVertex, 6);
    EXPECT_EQ(s.endVertex, 12);
}

// Polylines are triangle strips. Two with equal settings share a state, 8 vertices each, and the
// restart at index 8 keeps the end of the first from being joined to the start of the second.
TEST_F(ImDrawList, IdenticalPolylinesShareOneStripStateWithARestart) {
    ImDraw list = makeList();
    const Vec3 points[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    list.addPolyline(Slice<const Vec3>(points, 3), Vec3{0, 0, 1}, 0.1f, kRed);
    list.addPolyline(Slice<const Vec3>(points, 3), Vec3{0, 0, 1}, 0.1f, kRed);
    ASSERT_EQ(list.states().len, 1);
    const ImDrawState& s = list.states().data[0];
    EXPECT_TRUE(s.strip);
    EXPECT_EQ(s.endVertex, 16);
    EXPECT_EQ(s.stripRestarts, std::vector<int32_t>{8});
}

// The rectangle after the polyline differs only in being triangles instead of a strip, so its
// state is marked as continuing the one before. The tint change is a real difference and starts
// afresh.
TEST_F(ImDrawList, ADifferenceInPrimitiveModeOnlyContinuesTheCommand) {
    ImDraw list = makeList();
    const Vec3 points[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    list.addPolyline(Slice<const Vec3>(points, 3), Vec3{0, 0, 1}, 0.1f, kRed);
    list.addRectangle(Vec3{}, Vec2{1, 1}, kRed);
    list.setTint(kRed);
    list.addRectangle(Vec3{}, Vec2{1, 1}, kRed);
    ASSERT_EQ(list.states().len, 3);
    EXPECT_TRUE(list.states().data[1].continues);
    EXPECT_FALSE(list.states().data[1].strip);
    EXPECT_FALSE(list.states().data[2].continues);
}

// Each change is made between two identical rectangles. If the changed value still counts as
// equal, the second joins the first's state and one state remains; otherwise there are two.
TEST_F(ImDrawList, StatesCompareWithinTolerances) {
    struct Case {
        std::string name;
        std::function<void(ImDraw&)> change;
        bool newState;
    };
    // The `false` rows either stay within the tolerance or set what a fresh list already has, such
    // as layer -1 or no shader. Layer 0 counts as a change because the default is -1.
    const std::vector<Case> cases = {
        {"matrix within 1e-4", [](ImDraw& l) { l.pushMatrix(translated(1e-4f, 0, 0)); }, false},
        {"matrix off by 2e-4", [](ImDraw& l) { l.pushMatrix(translated(2e-4f, 0, 0)); }, true},
        {"tint within 5e-7", [](ImDraw& l) { l.setTint(Vec4{1, 1, 1, 1 - 4e-7f}); }, false},
        {"tint off by 1e-6", [](ImDraw& l) { l.setTint(Vec4{1, 1, 1, 1 - 1e-6f}); }, true},
        {"layer", [](ImDraw& l) { l.setLayer(0); }, true},
        {"same layer", [](ImDraw& l) { l.setLayer(-1); }, false},
        {"write z", [](ImDraw& l) { l.setWriteZBuffer(false); }, true},
        {"video placement ids", [](ImDraw& l) { l.setVideoPlacementIds(1, 2); }, true},
        {"cleared ids", [](ImDraw& l) { l.clearVideoPlacementIds(); }, false},
        {"view space", [](ImDraw& l) { l.pushViewSpace(); }, true},
        {"popped shader", [](ImDraw& l) { l.popShader(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImDraw list = makeList();
        list.addRectangle(Vec3{}, Vec2{1, 1}, kRed);
        c.change(list);
        list.addRectangle(Vec3{}, Vec2{1, 1}, kRed);
        EXPECT_EQ(list.states().len, c.newState ? 2 : 1);
    }
}

// Holds even for setters that change nothing here, such as `setDepthTest(true)` or a white tint:
// calling one is enough to drop the last item.
TEST_F(ImDrawList, AfterAnySetterTheListHasNoLastItem) {
    const std::vector<std::pair<std::string, std::function<void(ImDraw&)>>> setters = {
        {"setDepthTest", [](ImDraw& l) { l.setDepthTest(true); }},
        {"setWriteZBuffer", [](ImDraw& l) { l.setWriteZBuffer(false); }},
        {"pushMatrix", [](ImDraw& l) { l.pushMatrix(mat4_identity()); }},
        {"popMatrix", [](ImDraw& l) { l.popMatrix(); }},
        {"pushViewSpace", [](ImDraw& l) { l.pushViewSpace(); }},
        {"popViewSpace", [](ImDraw& l) { l.popViewSpace(); }},
        {"pushPixelSpace", [](ImDraw& l) { l.pushPixelSpace(); }},
        {"popPixelSpace", [](ImDraw& l) { l.popPixelSpace(); }},
        {"setLayer", [](ImDraw& l) { l.setLayer(-1); }},
        {"setTint", [](ImDraw& l) { l.setTint(Vec4{1, 1, 1, 1}); }},
        {"popShader", [](ImDraw& l) { l.popShader(); }},
        {"setVideoPlacementIds", [](ImDraw& l) { l.setVideoPlacementIds(2, 3); }},
        {"clearVideoPlacementIds", [](ImDraw& l) { l.clearVideoPlacementIds(); }},
        {"pushVideoPlacementTexture", [](ImDraw& l) { l.pushVideoPlacementTexture(Texture()); }},
        {"popVideoPlacementTexture", [](ImDraw& l) { l.popVideoPlacementTexture(); }},
        {"latchBackbuffer", [](ImDraw& l) { l.latchBackbuffer(0); }},
        {"resetState", [](ImDraw& l) { l.resetState(); }},
    };
    for (const auto& [name, setter] : setters) {
        SCOPED_TRACE(name);
        ImDraw list = makeList();
        list.addRectangle(Vec3{}, Vec2{1, 1}, kRed);
        // Shows that the rectangle was recorded, so the null pointer below is the setter's doing.
        ASSERT_NE(list.lastItem(), nullptr);
        setter(list);
        EXPECT_EQ(list.lastItem(), nullptr);
    }
}

// The bottom entry of the stack cannot be popped, so an unmatched pop does no harm and later
// shapes still get the identity.
TEST_F(ImDrawList, PopMatrixOnAFreshListKeepsTheIdentity) {
    ImDraw list = makeList();
    list.popMatrix();
    EXPECT_EQ(list.matrixStackDepth(), 1);
    EXPECT_EQ(list.matrixStackTop(), mat4_identity());
    list.addRectangle(Vec3{}, Vec2{1, 1}, kRed);
    EXPECT_EQ(list.states().data[list.states().len - 1].matrix, mat4_identity());
}

TEST_F(ImDrawList, PushReplacesTheMatrixAndPopRestoresThePreviousOne) {
    const Mat4 m1 = translated(1, 2, 3);
    const Mat4 m2 = translated(-4, 5, 0);
    ImDraw list = makeList();
    list.pushMatrix(m1);
    list.pushMatrix(m2);
    list.addRectangle(Vec3{}, Vec2{1, 1}, kRed);
    // Pushing replaces: the second matrix is not multiplied with the first.
    EXPECT_EQ(list.states().data[0].matrix, m2);
    // The identity at the bottom plus the two pushed matrices.
    EXPECT_EQ(list.matrixStackDepth(), 3);
    list.popMatrix();
    list.addRectangle(Vec3{}, Vec2{1, 1}, kRed);
    // The matrices differ by more than the tolerance, so the second rectangle opens state 1, with
    // the matrix that the pop brought back.
    EXPECT_EQ(list.states().data[1].matrix, m1);
    EXPECT_EQ(list.matrixStackTop(), m1);
}

// Spaces are not stacked, unlike matrices. After view and then pixel space, popping view space
// gives neither of them but world space, so nested pushes do not unwind step by step.
TEST_F(ImDrawList, PopsDoNotRestoreThePreviousSpace) {
    ImDraw list = makeList();
    list.pushViewSpace();
    list.pushPixelSpace();
    list.popViewSpace();
    list.addRectangle(Vec3{}, Vec2{1, 1}, kRed);
    EXPECT_EQ(list.states().data[list.states().len - 1].space, ImDrawSpace::World);
}

TEST_F(ImDrawList, ALatchWithoutShapesStaysAndPassesItsCountOn) {
    ImDraw list = makeList();
    list.latchBackbuffer(3);
    EXPECT_TRUE(list.latchUsed());
    // The latch keeps a state of its own although it has no vertices, and a second one follows it
    // for the shapes to come.
    ASSERT_EQ(list.states().len, 2);
    EXPECT_TRUE(list.states().data[0].latch);
    EXPECT_EQ(list.states().data[0].latchPasses, 3);
    EXPECT_FALSE(list.states().data[1].latch);
    // The state after the latch is not a latch itself but carries its pass count.
    EXPECT_EQ(list.states().data[1].latchPasses, 3);
    list.addRectangle(Vec3{}, Vec2{1, 1}, kRed);
    // The rectangle fills the empty state after the latch instead of adding a third.
    ASSERT_EQ(list.states().len, 2);
    EXPECT_EQ(list.states().data[1].latchPasses, 3);
    EXPECT_EQ(list.states().data[1].endVertex, 6);
}

// Each value is moved off its default first, so the checks cannot pass by accident. The reset
// state draws with the identity although the pushed matrix is still on the stack.
TEST_F(ImDrawList, ResetStateGoesBackToTheDefaults) {
    ImDraw list = makeList();
    list.setTint(kRed);
    list.setLayer(3);
    list.pushPixelSpace();
    list.pushMatrix(translated(1, 0, 0));
    list.resetState();
    // Gives the reset state vertices, and the last state is then the one this text is drawn with.
    list.addText("a", Vec3{}, Vec3{0, 1, 0}, Vec3{1, 0, 0}, kRed);
    const ImDrawState& s = list.states().data[list.states().len - 1];
    EXPECT_EQ(s.tint, kWhite);
    EXPECT_EQ(s.layer, -1);
    EXPECT_EQ(s.space, ImDrawSpace::World);
    EXPECT_EQ(s.matrix, mat4_identity());
    // The matrix stack is not touched.
    EXPECT_EQ(list.matrixStackDepth(), 2);
}

// The two textures are created with the same arguments, so only their identity can tell them
// apart.
TEST_F(ImDrawList, TexturesAndShadersCompareByIdentity) {
    const Texture a = Texture::create({1, 1}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Nearest,
                                      TextureWrap::ClampToEdge);
    const Texture b = Texture::create({1, 1}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Nearest,
                                      TextureWrap::ClampToEdge);
    ImDraw list = makeList();
    list.addImage(Vec3{}, Vec2{1, 1}, a, Vec2{0, 1}, Vec2{1, 0});
    list.addImage(Vec3{}, Vec2{1, 1}, a, Vec2{0, 1}, Vec2{1, 0});
    EXPECT_EQ(list.states().len, 1);
    list.addImage(Vec3{}, Vec2{1, 1}, b, Vec2{0, 1}, Vec2{1, 0});
    EXPECT_EQ(list.states().len, 2);

    const ImDrawShader shader = ImDrawShader::create("vec4 frag(Params p) { return p.vertex_color; }");
    ASSERT_TRUE(shader.valid());
    list.pushShader(shader);
    list.addRectangle(Vec3{}, Vec2{1, 1}, kRed);
    list.pushShader(shader);
    list.addRectangle(Vec3{}, Vec2{1, 1}, kRed);
    // Pushing the same shader again is no change: the images made two states and both shaded
    // rectangles share the third.
    EXPECT_EQ(list.states().len, 3);
    list.popShader();
    list.addRectangle(Vec3{}, Vec2{1, 1}, kRed);
    // One pop after two pushes already opens a new state, so a pop removes the shader altogether
    // and does not go back to the earlier push.
    EXPECT_EQ(list.states().len, 4);
}

// After `replace`, `a` holds the six vertices that were in `b`, and `b` is an empty handle. Only
// one handle owns the list at a time.
TEST_F(ImDrawList, ReplaceMovesTheListAndDestroyEmptiesIt) {
    ImDraw a = makeList();
    ImDraw b = makeList();
    b.addRectangle(Vec3{}, Vec2{1, 1}, kRed);
    ImDraw::replace(a, b);
    EXPECT_TRUE(a.isValid());
    EXPECT_FALSE(b.isValid());
    EXPECT_EQ(a.vertexCount(), 6);
    a.destroy();
    EXPECT_FALSE(a.isValid());
    a.destroy();  // an empty handle is accepted
    ImDraw empty;
    // Replacing from an empty handle is accepted too, and leaves the target empty.
    ImDraw::replace(a, empty);
    EXPECT_FALSE(a.isValid());
}

}  // namespace
}  // namespace Mirn
