// What keeps a watched view uniform (its samples all alike) and what does not: marked draws and
// clears do, an unmarked draw, a blit into its framebuffer or a plug-in's own GL calls do not;
// draws into another framebuffer change nothing of it. And when a viewer sees a closed mesh around
// it from inside.

#include <gtest/gtest.h>

#include <glad/gl.h>

#include <cmath>
#include <limits>

#include "graphics/gl/deferred_background.h"
#include "graphics/gl/fbo.h"
#include "graphics/gl/global.h"
#include "graphics/gl/sample_uniform_view.h"
#include "graphics/gl/vertex_array.h"
#include "math/mat4.h"
#include "support/gl_test_context.h"

namespace Mirn {
namespace {

Mat4 scaled(float s) {
    Mat4 m = mat4_identity();
    m[0] = m[5] = m[10] = s;
    return m;
}

TEST(SeenFromInside, OnlyWellInsideAndClearOfTheSurface) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Mat4 turnedAndMoved = mat4_mul(mat4_translation(Vec3{3, -1, 2}), mat4_mul(mat4_from_quat(Quat{0.8f, 0.6f, 0, 0}), scaled(7.5f)));
    Mat4 flat = scaled(7.5f);
    flat[10] = 0;
    struct Case {
        const char* what;
        Mat4 toWorld;
        Vec3 eye;
        bool inside;
    };
    for (const Case& c : {Case{"centre", scaled(7.5f), Vec3{}, true},
                          Case{"off centre", scaled(7.5f), Vec3{2, 3, -4}, true},
                          Case{"near the surface", scaled(7.5f), Vec3{0, 0, -7.0f}, false},
                          Case{"outside", scaled(7.5f), Vec3{0, 0, 20}, false},
                          Case{"moved and turned", turnedAndMoved, Vec3{3, -1, 2}, true},
                          Case{"moved away", turnedAndMoved, Vec3{}, true},
                          Case{"a sphere of a centimetre", scaled(0.01f), Vec3{}, false},
                          Case{"flat", flat, Vec3{}, false},
                          Case{"not finite", scaled(nan), Vec3{}, false},
                          Case{"eye not finite", scaled(7.5f), Vec3{nan, 0, 0}, false}}) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(seen_from_inside(c.toWorld, c.eye), c.inside);
    }
}

class SampleUniformViewTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(gl.ok()) << gl.error(); }
    void TearDown() override { vao.destroy(); }
    // A draw through the program's draw wrappers (which the hooks watch): no program, nothing
    // rasterised, but seen.
    void draw() {
        vao.bind();
        draw_triangles(vao, 3);
        vao.unbind();
    }
    TestUtil::GlTestContext gl{32, 32};
    Vao vao;
};

TEST_F(SampleUniformViewTest, MarkedDrawsAndClearsKeepAViewUniform) {
    SampleUniformView view;
    {
        SampleUniformDraws marked;
        draw();
    }
    clear_buffers();
    EXPECT_TRUE(view.uniform());
    draw();
    EXPECT_FALSE(view.uniform());
}

TEST_F(SampleUniformViewTest, DrawsIntoAnotherFramebufferChangeNothingOfTheView) {
    Fbo other;
    SampleUniformView view;
    other.bind(true);
    {
        SampleUniformView inner;  // an off-screen view inside the watched one
        draw();
        EXPECT_FALSE(inner.uniform());
    }
    other.unbind();
    EXPECT_TRUE(view.uniform());
}

TEST_F(SampleUniformViewTest, ABlitIntoTheViewOrAPluginsOwnCallsDoNot) {
    {
        SampleUniformView view;
        gl_before_write_into(0);
        EXPECT_FALSE(view.uniform());
    }
    {
        SampleUniformView view;
        gl_before_read_from(0);  // read, not written
        gl_before_clear_into(0);
        EXPECT_TRUE(view.uniform());
        gl_before_foreign_draws();
        EXPECT_FALSE(view.uniform());
    }
}

}  // namespace
}  // namespace Mirn
