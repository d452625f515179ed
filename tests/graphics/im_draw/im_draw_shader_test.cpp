// Custom fragment functions of immediate drawing and the latched back buffer they can sample.

#include <gtest/gtest.h>

#include "graphics/im_draw/im_draw_fixture.h"
#include "graphics/im_draw/im_draw_shader.h"
#include "graphics/log_capture.h"

namespace Mirn {
namespace {

using ImDrawCustomShader = TestUtil::ImDrawGlTest;
using TestUtil::Pixels;


TEST_F(ImDrawCustomShader, CodeWithoutFragFailsAndShowsTheTemplateWithIt) {
    TestUtil::CountingLogCapture log;
    const ImDrawShader shader = ImDrawShader::create("vec4 not_frag_4711(Params p) { return p.tint; }");
    EXPECT_FALSE(shader.valid());
    // The numbered source shows the template with the plug-in's code in place of the marker.
    EXPECT_GE(log.count("not_frag_4711"), 1) << log.all();
    EXPECT_GE(log.count("struct Params"), 1);
    EXPECT_EQ(log.count("%CODE%"), 0);
    EXPECT_FALSE(ImDrawShader::create("this is not glsl").valid());
    EXPECT_FALSE(ImDrawShader::create(nullptr).valid());
}

TEST_F(ImDrawCustomShader, OnlyTheTemplatesMarkerIsReplaced) {
    // Were the marker in the code replaced too, the code would land in its own comment and
    // define frag twice.
    const ImDrawShader shader = ImDrawShader::create(
        "vec4 frag(Params p) {\n"
        "    return p.vertex_color;\n"
        "}\n"
        "// %CODE%\n");
    EXPECT_TRUE(shader.valid());
}

TEST_F(ImDrawCustomShader, TheFragmentFunctionColoursTheShape) {
    const ImDrawShader swap = ImDrawShader::create("vec4 frag(Params p) { return vec4(p.vertex_color.bgr, 0.5); }");
    ASSERT_TRUE(swap.valid());
    ImDraw list = makeList();
    list.pushPixelSpace();
    list.pushShader(swap);
    list.addRectangle(Vec3{16, 32, 0}, Vec2{32, 64}, kRed);
    list.popShader();
    list.addRectangle(Vec3{48, 32, 0}, Vec2{32, 64}, kRed);
    const Pixels px = render(list);
    // Blue at half alpha, written premultiplied.
    const Vec4 left = px.at(10, 10);
    EXPECT_NEAR(left.x, 0, 1.0f / 255);
    EXPECT_NEAR(left.z, 0.5f, 1.0f / 255);
    EXPECT_NEAR(left.w, 0.5f, 1.0f / 255);
    EXPECT_EQ(px.at(50, 10), kRed);
}

TEST_F(ImDrawCustomShader, ParamsCarryPositionUvTintAndTime) {
    const ImDrawShader probe = ImDrawShader::create(
        "vec4 frag(Params p) {\n"
        "    float timeOk = (p.time >= 0.0 && p.time < 1000.0) ? 1.0 : 0.0;\n"
        "    return vec4(0.5 * p.pos.x + 0.5, p.uv.y, p.tint.g * timeOk, 1.0);\n"
        "}\n");
    ASSERT_TRUE(probe.valid());
    ImDraw list = makeList();
    list.pushPixelSpace();
    list.pushShader(probe);
    list.setTint(Vec4{1, 0.75f, 1, 1});
    list.addRectangle(Vec3{32, 32, 0}, Vec2{64, 64}, kRed);
    const Pixels px = render(list);
    for (const int x : {5, 30, 60}) {
        SCOPED_TRACE(x);
        const Vec4 c = px.at(x, 20);
        EXPECT_NEAR(c.x, (x + 0.5f) / 64, 1.5f / 255);
        EXPECT_NEAR(c.y, 20.5f / 64, 1.5f / 255);
        EXPECT_NEAR(c.z, 0.75f, 1.5f / 255);
    }
}

TEST_F(ImDrawCustomShader, WithoutALatchTheBackColourIsWhite) {
    const ImDrawShader back = ImDrawShader::create("vec4 frag(Params p) { return p.back_color; }");
    ASSERT_TRUE(back.valid());
    ImDraw list = makeList();
    list.pushPixelSpace();
    list.pushShader(back);
    list.addRectangle(Vec3{32, 32, 0}, Vec2{64, 64}, kRed);
    EXPECT_EQ(render(list, Vec4{0, 0, 1, 1}).at(32, 32), (Vec4{1, 1, 1, 1}));
}

class ImDrawLatch : public ImDrawCustomShader {
protected:
    bool withImageFilter() const override { return true; }

    // Left half red over black, latched with `passes`, then a full-screen quad that shows the
    // latched image with red and green swapped.
    Pixels drawLatched(int32_t passes) {
        const ImDrawShader swap =
            ImDrawShader::create("vec4 frag(Params p) { return vec4(p.back_color.g, p.back_color.r, 0.0, 1.0); }");
        EXPECT_TRUE(swap.valid());
        ImDraw list = makeList();
        list.pushPixelSpace();
        list.addRectangle(Vec3{16, 32, 0}, Vec2{32, 64}, kRed);
        list.latchBackbuffer(passes);
        list.setDepthTest(false);  // an overlay on top of what was drawn
        list.pushShader(swap);
        list.addRectangle(Vec3{32, 32, 0}, Vec2{64, 64}, kRed);
        return render(list, kBlack);
    }
};

TEST_F(ImDrawLatch, ZeroPassesSampleTheUnfilteredFramebuffer) {
    const Pixels px = drawLatched(0);
    for (const int x : {0, 20, 31}) EXPECT_EQ(px.at(x, 10), (Vec4{0, 1, 0, 1})) << x;
    for (const int x : {32, 40, 63}) EXPECT_EQ(px.at(x, 10), kBlack) << x;
}

TEST_F(ImDrawLatch, PassesBlurTheCapture) {
    const Pixels px = drawLatched(3);
    // Far from the edge the blur changes nothing (the image repeats its border colour).
    EXPECT_NEAR(px.at(2, 10).y, 1, 2.0f / 255);
    EXPECT_NEAR(px.at(61, 10).y, 0, 2.0f / 255);
    // At the edge red and black mix.
    const float edge = px.at(31, 10).y;
    EXPECT_GT(edge, 0.2f);
    EXPECT_LT(edge, 0.8f);
    EXPECT_LT(px.at(31, 10).y, px.at(26, 10).y);
    EXPECT_GT(px.at(33, 10).y, px.at(38, 10).y);
}

TEST_F(ImDrawLatch, ALatchIntoTheWindowFramebufferKeepsNoCapture) {
    const ImDrawShader back = ImDrawShader::create("vec4 frag(Params p) { return p.back_color; }");
    ASSERT_TRUE(back.valid());
    ImDraw list = makeList();
    list.pushPixelSpace();
    list.latchBackbuffer(0);
    list.setDepthTest(false);
    list.pushShader(back);
    list.addRectangle(Vec3{32, 32, 0}, Vec2{64, 64}, kRed);
    // Framebuffer 0 (the test window's): nothing to read back, the shader sees white.
    list.draw(context_, mat4_identity(), ImDrawViewport{0, 0, 0, kSize, kSize});
    const Pixels px{kSize, kSize, TestUtil::GlTestContext::readPixels(0, 0, kSize, kSize)};
    EXPECT_EQ(px.at(32, 32).x, 1);
    EXPECT_EQ(px.at(32, 32).y, 1);
}

}  // namespace
}  // namespace Mirn
