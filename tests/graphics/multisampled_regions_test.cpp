// A single-sampled picture in the window with blended triangles at fractional places drawn over it
// multisampled inside regions, against the whole frame drawn multisampled and resolved (the path
// every multisampled frame took before): the same pixels, bit for bit, inside the regions and out.
// The same triangles drawn single-sampled differ along their edges, so the comparison sees the
// anti-aliasing; a triangle reaching out of the regions is cut at their border.

#include <gtest/gtest.h>

#include <glad/gl.h>

#include <cstdlib>
#include <vector>

#include "graphics/shader/shader_factory.h"
#include "graphics/target/multisampled_regions.h"
#include "graphics/target/renderbuffer.h"
#include "graphics/target/target.h"
#include "support/gl_test_context.h"

namespace Mirn {
namespace {

constexpr int kWidth = 160, kHeight = 96;
constexpr Vec4 kAround{0.23f, 0.31f, 0.47f, 1.0f};  // the clear colour around a picture drawn in part

// A picture without edges: every pixel's colour from its place.
const char* kPictureVertex = R"(#version 450
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
})";
const char* kPictureFragment = R"(#version 450
out vec4 c;
void main() {
    vec2 q = gl_FragCoord.xy;
    c = vec4(fract(q.x * 0.0731 + q.y * 0.019), fract(q.y * 0.0517), 0.5 + 0.5 * sin(q.x * 0.3), 1.0);
})";
// Translucent triangles from a vertex list (clip space, colour).
const char* kTrianglesVertex = R"(#version 450
layout(location = 0) in vec2 position;
layout(location = 1) in vec4 colour;
out vec4 v_colour;
void main() {
    v_colour = colour;
    gl_Position = vec4(position, 0.0, 1.0);
})";
const char* kTrianglesFragment = R"(#version 450
in vec4 v_colour;
out vec4 c;
void main() { c = v_colour; })";

struct Vertex {
    float x, y, r, g, b, a;
};

// Pixel (px, py) from the lower left, in clip space.
Vertex at(float px, float py, float r, float g, float b, float a) {
    return {px / kWidth * 2.0f - 1.0f, py / kHeight * 2.0f - 1.0f, r, g, b, a};
}

class MultisampledRegionsTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gl.ok()) << gl.error();
        shaders = ShaderFactory::create();
        std::string log;
        picture = TestUtil::GlTestContext::linkProgram(kPictureVertex, kPictureFragment, &log);
        ASSERT_NE(picture, 0u) << log;
        triangles = TestUtil::GlTestContext::linkProgram(kTrianglesVertex, kTrianglesFragment, &log);
        ASSERT_NE(triangles, 0u) << log;
        glCreateVertexArrays(1, &emptyVao);
        // Inside the first region, and one reaching from it into the second and out of both.
        const std::vector<Vertex> v = {
            at(10.3f, 8.6f, 1, 0.2f, 0.1f, 0.7f),  at(70.8f, 20.1f, 1, 0.2f, 0.1f, 0.7f), at(30.2f, 55.7f, 1, 0.2f, 0.1f, 0.7f),
            at(20.5f, 30.5f, 0.1f, 0.9f, 0.3f, 0.5f), at(150.4f, 44.2f, 0.1f, 0.9f, 0.3f, 0.5f),
            at(60.1f, 90.9f, 0.1f, 0.9f, 0.3f, 0.5f)};
        vertexCount = static_cast<int>(v.size());
        glCreateBuffers(1, &vbo);
        glNamedBufferStorage(vbo, static_cast<GLsizeiptr>(v.size() * sizeof(Vertex)), v.data(), 0);
        glCreateVertexArrays(1, &vao);
        glVertexArrayVertexBuffer(vao, 0, vbo, 0, sizeof(Vertex));
        glEnableVertexArrayAttrib(vao, 0);
        glVertexArrayAttribFormat(vao, 0, 2, GL_FLOAT, GL_FALSE, 0);
        glVertexArrayAttribBinding(vao, 0, 0);
        glEnableVertexArrayAttrib(vao, 1);
        glVertexArrayAttribFormat(vao, 1, 4, GL_FLOAT, GL_FALSE, 2 * sizeof(float));
        glVertexArrayAttribBinding(vao, 1, 0);
        target = Target::fromRenderbuffer(RenderbufferHandle::create({kWidth, kHeight}, TextureFormat::SRGBA, 4),
                                          TextureFormat::DepthStencil32F8);
        glCreateRenderbuffers(1, &resolvedColour);
        glNamedRenderbufferStorage(resolvedColour, GL_RGBA8, kWidth, kHeight);
        glCreateFramebuffers(1, &resolved);
        glNamedFramebufferRenderbuffer(resolved, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolvedColour);
        glDisable(GL_DEPTH_TEST);
    }
    void TearDown() override {
        glDeleteFramebuffers(1, &resolved);
        glDeleteRenderbuffers(1, &resolvedColour);
        glDeleteVertexArrays(1, &vao);
        glDeleteVertexArrays(1, &emptyVao);
        glDeleteBuffers(1, &vbo);
        glDeleteProgram(picture);
        glDeleteProgram(triangles);
    }

    // The picture inside `drawn`; with `cleared`, the framebuffer cleared to kAround first.
    void drawPicture(GLuint framebuffer, Vec4i drawn = {0, 0, kWidth, kHeight}, bool cleared = false) {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        if (cleared) {
            glClearColor(kAround.x, kAround.y, kAround.z, kAround.w);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        glViewport(drawn.x, drawn.y, drawn.z, drawn.w);
        glUseProgram(picture);
        glBindVertexArray(emptyVao);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glViewport(0, 0, kWidth, kHeight);
    }
    // Blended as the interface blends.
    void drawTriangles() {
        glEnablei(GL_BLEND, 0);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glUseProgram(triangles);
        glBindVertexArray(vao);
        glDrawArrays(GL_TRIANGLES, 0, vertexCount);
        glDisablei(GL_BLEND, 0);
        glUseProgram(0);
        glBindVertexArray(0);
    }
    static std::vector<uint8_t> rgb(const std::vector<uint8_t>& rgba) {
        std::vector<uint8_t> out;
        for (size_t i = 0; i < rgba.size(); i += 4) out.insert(out.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
        return out;
    }
    std::vector<uint8_t> windowPixels() {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return rgb(TestUtil::GlTestContext::readPixels(0, 0, kWidth, kHeight));
    }
    // The whole frame multisampled, resolved.
    std::vector<uint8_t> multisampledFrame(Vec4i drawn = {0, 0, kWidth, kHeight}, bool cleared = false) {
        drawPicture(target.framebufferId(), drawn, cleared);
        drawTriangles();
        glBlitNamedFramebuffer(target.framebufferId(), resolved, 0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight,
                               GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, resolved);
        std::vector<uint8_t> out = rgb(TestUtil::GlTestContext::readPixels(0, 0, kWidth, kHeight));
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return out;
    }
    static int differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        int n = 0;
        for (size_t i = 0; i < a.size(); i += 3) {
            n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
        }
        return n;
    }

    TestUtil::GlTestContext gl{kWidth, kHeight};
    ShaderFactory shaders;
    GLuint picture = 0, triangles = 0, vao = 0, emptyVao = 0, vbo = 0, resolved = 0, resolvedColour = 0;
    int vertexCount = 0;
    Target target;
};

TEST_F(MultisampledRegionsTest, RegionsOverASingleSampledPictureGiveTheMultisampledFrame) {
    const std::vector<uint8_t> expected = multisampledFrame();
    MultisampledRegions regions = MultisampledRegions::New::create(shaders);
    ASSERT_TRUE(regions);
    // Two regions that hold both triangles (and more), as the interface's regions hold it.
    drawPicture(0);
    regions.begin(target, {{kWidth, kHeight}, {0, 0, kWidth, kHeight}, {}}, {Vec4i{0, 0, 80, 96}, Vec4i{80, 16, 80, 80}});
    GLint bound = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), target.framebufferId());
    drawTriangles();
    regions.end();
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    EXPECT_EQ(differing(windowPixels(), expected), 0);

    // The same triangles single-sampled: their edges differ.
    drawPicture(0);
    drawTriangles();
    EXPECT_GT(differing(windowPixels(), expected), 40);
}

// A picture drawn right of a sidebar and below a toolbar, the clear colour around it, as the
// view is drawn while the interface shrinks it: regions over both give the multisampled frame.
TEST_F(MultisampledRegionsTest, AroundThePictureTheClearColourIsTheSame) {
    const Vec4i drawn{48, 0, kWidth - 48, kHeight - 12};
    const std::vector<uint8_t> expected = multisampledFrame(drawn, true);
    MultisampledRegions regions = MultisampledRegions::New::create(shaders);
    ASSERT_TRUE(regions);
    drawPicture(0, drawn, true);
    regions.begin(target, {{kWidth, kHeight}, drawn, kAround}, {Vec4i{0, 0, 80, 96}, Vec4i{80, 16, 80, 80}});
    drawTriangles();
    regions.end();
    EXPECT_EQ(differing(windowPixels(), expected), 0);
}

TEST_F(MultisampledRegionsTest, WhatLiesOutsideTheRegionsKeepsTheWindowsPicture) {
    MultisampledRegions regions = MultisampledRegions::New::create(shaders);
    ASSERT_TRUE(regions);
    drawPicture(0);
    const std::vector<uint8_t> plain = windowPixels();
    const std::vector<uint8_t> expected = multisampledFrame();
    drawPicture(0);
    regions.begin(target, {{kWidth, kHeight}, {0, 0, kWidth, kHeight}, {}}, {Vec4i{0, 0, 80, 96}});  // the second triangle reaches out of it
    drawTriangles();
    regions.end();
    const std::vector<uint8_t> got = windowPixels();
    int insideDiffers = 0, outsideChanged = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const size_t i = (static_cast<size_t>(y) * kWidth + x) * 3;
            const bool same = got[i] == expected[i] && got[i + 1] == expected[i + 1] && got[i + 2] == expected[i + 2];
            const bool kept = got[i] == plain[i] && got[i + 1] == plain[i + 1] && got[i + 2] == plain[i + 2];
            if (x < 80) insideDiffers += !same;
            else outsideChanged += !kept;
        }
    }
    EXPECT_EQ(insideDiffers, 0);
    EXPECT_EQ(outsideChanged, 0);
}

}  // namespace
}  // namespace Mirn
