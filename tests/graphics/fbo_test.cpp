/*
 * Exercises framebuffer objects against a real GL context: binding, clearing, attaching, blitting,
 * moving and destroying. The tests built on FboGl follow one path: create small textures, attach
 * them to an Fbo, run an operation, then download the texels and compare single bytes. Expected
 * values come from the colour that was cleared or uploaded, so an 8-bit channel at full strength
 * reads 255. The death test makes its own context inside the child process, because a failed
 * assertion there ends the process.
 */
#include "graphics/gl/fbo.h"

#include <gtest/gtest.h>

#include <glad/gl.h>

#include <csignal>
#include <cstring>

#include "gl_fixture.h"
#include "graphics/gl/global.h"
#include "graphics/gl/rbo.h"
#include "graphics/texture/texture.h"
#include "log_capture.h"

namespace Mirn {
namespace {

using TestUtil::GlTest;

class FboGl : public GlTest {
protected:
    // Nearest filtering and one byte per channel keep texels exact, so the tests can compare bytes
    // without a tolerance.
    static Texture rgba(int32_t w, int32_t h) {
        return Texture::create({w, h}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Nearest,
                               TextureWrap::ClampToEdge);
    }
    static std::vector<uint8_t> pixels(const Texture& t) {
        // The cast comes first so that the whole product is computed in size_t. A 4x4 RGBA texture
        // gives 4 * 4 * 4 = 64 bytes.
        std::vector<uint8_t> out(static_cast<size_t>(t.width()) * t.height() * bytes_per_pixel(t.format()));
        // t is const, so the download goes through a temporary copy that refers to the same GL
        // texture.
        Texture(t).download(out);
        return out;
    }
};

TEST_F(FboGl, BindSavesAndRestoresThePreviousFramebuffer) {
    Fbo outer, inner;
    EXPECT_EQ(get_bound_framebuffer(), 0u);
    inner.bind(false);
    inner.unbind();
    EXPECT_EQ(get_bound_framebuffer(), 0u);

    // outer is bound without saving and inner with saving, so inner.unbind() must return to outer
    // instead of framebuffer 0.
    outer.bind(false);
    inner.bind(true);
    EXPECT_EQ(get_bound_framebuffer(), inner.id());
    inner.unbind();
    EXPECT_EQ(get_bound_framebuffer(), outer.id());
    inner.unbind();  // nothing saved any more
    EXPECT_EQ(get_bound_framebuffer(), 0u);
    outer.bind(false);
    GLint drawBuffer = 0;
    glGetIntegerv(GL_DRAW_BUFFER0, &drawBuffer);
    EXPECT_EQ(drawBuffer, GL_COLOR_ATTACHMENT0);
    outer.unbind();
}

TEST_F(FboGl, ClearsColourSetsAndDepth) {
    Texture a = rgba(4, 4), b = rgba(4, 4);
    Texture depth = Texture::create({4, 4}, TextureType::Tex2d, TextureFormat::Depth, TextureFilter::Nearest,
                                    TextureWrap::ClampToEdge);
    Fbo fbo;
    fbo.attachTexture(TargetAttachment::Color, a, CubeFace::None, 0);
    fbo.attachTexture(TargetAttachment::Color, b, CubeFace::None, 1);
    fbo.attachTexture(TargetAttachment::Depth, depth, CubeFace::None, 0);
    const GLenum both[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    // A new framebuffer object draws to colour attachment 0 alone. Without this mapping, draw
    // buffer 1 would be GL_NONE and a clear of it would leave b untouched.
    glNamedFramebufferDrawBuffers(fbo.id(), 2, both);
    ASSERT_TRUE(fbo.isComplete());

    fbo.clear({1, 0, 0, 1}, std::vector<int32_t>{0, 1});
    EXPECT_EQ(pixels(a)[0], 255);
    EXPECT_EQ(pixels(b)[0], 255);
    // 16 texels of 4 bytes each; the first four bytes are read back as one float, and a clear is
    // expected to leave depth at 0.0.
    std::vector<uint8_t> depthBytes(4 * 4 * 4);
    depth.download(depthBytes);
    float d = 1.0f;
    std::memcpy(&d, depthBytes.data(), 4);
    EXPECT_EQ(d, 0.0f);

    fbo.clear({0, 1, 0, 1});  // draw buffer 0 only
    // Byte 1 is green. a has turned green, while b keeps the red of the previous clear and so
    // still has 0 here.
    EXPECT_EQ(pixels(a)[1], 255);
    EXPECT_EQ(pixels(b)[1], 0);
    fbo.clear({0, 0, 1, 1}, std::vector<int32_t>{});  // no colour buffer, still depth
    // An empty list differs from leaving the argument out: a stays green, so its blue byte is
    // still 0.
    EXPECT_EQ(pixels(a)[2], 0);
}

TEST_F(FboGl, IntegerClearAndCubeFaceAttachment) {
    Texture ids = Texture::create({2, 2}, TextureType::Tex2d, TextureFormat::RGBA16UI, TextureFilter::Nearest,
                                  TextureWrap::ClampToEdge);
    Fbo fbo;
    fbo.attachTexture(TargetAttachment::Color, ids, CubeFace::None, 0);
    fbo.clearUint(77);
    // Four channels of 16 bits make 8 bytes per texel. The value 77 goes to the first channel and
    // the second is expected to be 0.
    std::vector<uint8_t> back(2 * 2 * 8);
    ids.download(back);
    uint16_t first[4] = {};
    std::memcpy(first, back.data(), 8);
    EXPECT_EQ(first[0], 77);
    EXPECT_EQ(first[1], 0);

    Texture cube = Texture::create({4, 4}, TextureType::CubeMap, TextureFormat::RGBA, TextureFilter::Nearest,
                                   TextureWrap::ClampToEdge);
    const uint8_t black[4] = {0, 0, 0, 0};
    // Texture storage made without data has undefined contents, so the faces are zeroed first.
    // Otherwise the five untouched faces could not be expected to read 0.
    glClearTexImage(cube.id(), 0, GL_RGBA, GL_UNSIGNED_BYTE, black);
    Fbo faceFbo;
    faceFbo.attachTexture(TargetAttachment::Color, cube, CubeFace::NegativeY, 0);
    faceFbo.clear({1, 1, 1, 1});
    // Only layer 3 (-Y in GL's face order +X, -X, +Y, -Y, +Z, -Z) turned white.
    for (int layer = 0; layer < 6; ++layer) {
        uint8_t texel[4] = {};
        // A cube map is addressed here as six layers, with the face number as z offset. One texel
        // at (0, 0) of each face is enough, since a clear fills the whole face.
        glGetTextureSubImage(cube.id(), 0, 0, 0, layer, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4, texel);
        EXPECT_EQ(texel[0], layer == 3 ? 255 : 0) << layer;
    }
}

TEST_F(FboGl, BlitsCopyRectanglesAndRenderbuffersAttach) {
    Texture source = rgba(8, 8), destination = rgba(4, 4);
    std::vector<uint8_t> image(8 * 8 * 4);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // Red encodes the column and green the row, so a copied texel tells where it came
            // from: (5, 2) starts at byte (2 * 8 + 5) * 4 = 84 and holds 50 and 20.
            uint8_t* p = &image[(y * 8 + x) * 4];
            p[0] = static_cast<uint8_t>(x * 10);
            p[1] = static_cast<uint8_t>(y * 10);
            p[2] = 0;
            p[3] = 255;
        }
    source.upload(image);
    Fbo from, to;
    from.attachTexture(TargetAttachment::Color, source, CubeFace::None, 0);
    to.attachTexture(TargetAttachment::Color, destination, CubeFace::None, 0);
    to.blitFromName(from.id(), {2, 3}, {4, 4}, {4, 4});
    const auto out = pixels(destination);
    EXPECT_EQ(out[0], 20);  // (2, 3) of the source lands at (0, 0)
    EXPECT_EQ(out[1], 30);
    // Destination texel (3, 3) comes from (2 + 3, 3 + 3) = (5, 6), whose red is 50. This shows
    // that the rectangle was copied without scaling.
    EXPECT_EQ(out[(3 * 4 + 3) * 4 + 0], 50);

    Rbo rbo;
    rbo.storage(4, 4, TextureFormat::DepthStencil);
    EXPECT_EQ(rbo.format(), TextureFormat::DepthStencil);
    // The renderbuffer has the same 4x4 size as the colour texture and neither is multisampled, so
    // the framebuffer stays complete with both attached.
    to.attachRbo(TargetAttachment::DepthStencil, rbo);
    EXPECT_TRUE(to.isComplete());
    Rbo multi;
    multi.storageMultisample(4, 4, 4, TextureFormat::RGBA);
    EXPECT_EQ(multi.samples(), 4u);
    GLint samples = 0;
    glGetNamedRenderbufferParameteriv(multi.id(), GL_RENDERBUFFER_SAMPLES, &samples);
    // The wrapper's own count and the count reported by the driver must both be 4.
    EXPECT_EQ(samples, 4);
}

TEST_F(FboGl, AttachmentKindsAndMoves) {
    TestUtil::CountingLogCapture log;
    EXPECT_EQ(get_target_attachment_enum(TargetAttachment::None, 0), 0u);
    EXPECT_EQ(log.countErrors("Invalid target attachment"), 1);
    // A value outside the enum also maps to 0, but the expected error count stays at 1.
    EXPECT_EQ(get_target_attachment_enum(static_cast<TargetAttachment>(9), 0), 0u);
    EXPECT_EQ(log.countErrors("Invalid target attachment"), 1);
    EXPECT_EQ(get_target_attachment_enum(TargetAttachment::Color, 3), static_cast<uint32_t>(GL_COLOR_ATTACHMENT3));
    EXPECT_EQ(get_target_attachment_enum(TargetAttachment::DepthStencil, 0),
              static_cast<uint32_t>(GL_DEPTH_STENCIL_ATTACHMENT));

    Fbo a;
    const uint32_t id = a.id();
    Fbo b = std::move(a);
    // The move hands the GL name to b and leaves 0 in a, so that the framebuffer has a single
    // owner.
    EXPECT_EQ(a.id(), 0u);
    EXPECT_EQ(b.id(), id);
    // The second destroy has to be harmless, since the name was already given up by the first.
    b.destroy();
    b.destroy();
    EXPECT_FALSE(glIsFramebuffer(id));
}

// EXPECT_EXIT runs its statement in a child process and checks both the signal and the text on
// stderr. A cube map needs an explicit face, and a negative colour index is stopped by the checked
// cast to u32.
TEST(FboDeath, CubeMapWithoutFaceAndNegativeIndex) {
    EXPECT_EXIT(
        {
            TestUtil::GlTestContext gl;
            Texture cube = Texture::create({4, 4}, TextureType::CubeMap, TextureFormat::RGBA, TextureFilter::Nearest,
                                           TextureWrap::ClampToEdge);
            Fbo fbo;
            fbo.attachTexture(TargetAttachment::Color, cube, CubeFace::None, 0);
        },
        testing::KilledBySignal(SIGTRAP), "Assertion failed: src/graphics/gl/fbo");
    EXPECT_EXIT(get_target_attachment_enum(TargetAttachment::Color, -1), testing::KilledBySignal(SIGTRAP),
                "Unable to cast -1 to u32");
}

}  // namespace
}  // namespace Mirn
