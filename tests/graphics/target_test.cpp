/*
 * Checks render targets, framebuffers with up to two colour attachments and a depth-stencil
 * buffer, by clearing, drawing and copying them and reading the pixels back. Targets are made from
 * a texture, a cube map face or a multisampled renderbuffer, or with depth only. Drawing follows
 * the order bind, depth state, draw, unbind, where bind sets the viewport to the target and unbind
 * brings back the earlier framebuffer and viewport size. Multisampled colour is first copied into
 * a texture target, since its samples can't be read back directly.
 */
#include "graphics/target/target.h"

#include <gtest/gtest.h>

#include <glad/gl.h>

#include "gl_fixture.h"
#include "graphics/gl/global.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader_factory.h"
#include "image_files.h"
#include "log_capture.h"

namespace Mirn {
namespace {

using TestUtil::GlTest;

// Nearest filtering and clamping keep neighbouring texels from mixing, which the exact byte
// comparisons rely on.
Texture rgba(Vec2i size) {
    return Texture::create(size, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Nearest,
                           TextureWrap::ClampToEdge);
}

using TestUtil::pixels_of;

class TargetGl : public GlTest {};

TEST_F(TargetGl, ClearedAndDrawnWithATexturedQuad) {
    Target target = Target::fromTexture(rgba({16, 8}), CubeFace::None, TextureFormat::DepthStencil);
    ASSERT_TRUE(target.valid());
    EXPECT_EQ(target.size(), (Vec2i{16, 8}));
    target.clear({0, 0, 1, 1});
    // Index 2 is the blue byte of the first texel.
    EXPECT_EQ(pixels_of(target.colorTexture(0))[2], 255);

    Texture image = rgba({16, 8});
    image.upload(TestUtil::gradient_rgba(16, 8, 77));
    MeshFactory meshes = MeshFactory::create();
    ShaderFactory shaders = ShaderFactory::create();
    Mesh quad = meshes.instanceVertTex("full_render_quad");
    Shader copy = shaders.instanceVertFrag("copy");
    copy.setTexture("tex", image);
    target.bind();
    set_depth_test(true);
    set_depth_func(DepthFunc::Greater);  // depth cleared to 0.0; the quad at 0.5 passes
    quad.draw(copy);
    target.unbind();
    // Depth testing is global GL state, not part of the target, so unbind does not switch it off.
    set_depth_test(false);
    // Texel centres sampled at the pixel centres: an exact copy.
    EXPECT_EQ(pixels_of(target.colorTexture(0)), TestUtil::gradient_rgba(16, 8, 77));
}

TEST_F(TargetGl, BindCoversTheTargetAndUnbindRestoresSizeAndFramebuffer) {
    Target target = Target::fromTexture(rgba({512, 512}), CubeFace::None, TextureFormat::DepthStencil32F8);
    Fbo earlier;
    earlier.bind(false);
    // The offset and size differ from those of the target, so the two checks below can tell a
    // restored size from an untouched viewport.
    glViewport(10, 20, 1280, 720);
    target.bind();
    EXPECT_EQ(get_viewport(), (ViewportRect{0, 0, 512, 512}));
    EXPECT_EQ(get_bound_framebuffer(), target.framebufferId());
    target.unbind();
    EXPECT_EQ(get_viewport(), (ViewportRect{0, 0, 1280, 720}));  // only the size comes back
    EXPECT_EQ(get_bound_framebuffer(), earlier.id());
}

TEST_F(TargetGl, SecondColourAttachmentAndRefusedIndices) {
    Target target = Target::fromTexture(rgba({4, 4}), CubeFace::None, TextureFormat::DepthStencil);
    Texture second = rgba({4, 4});
    const std::vector<uint8_t> zero(4 * 4 * 4, 0);
    // New texture storage has undefined content, so the zeros are needed before "unchanged" can be
    // tested.
    second.upload(zero);
    target.clear({1, 1, 1, 1});
    EXPECT_EQ(pixels_of(second), zero);  // not attached yet

    TestUtil::CountingLogCapture log;
    // Valid indices are 0 and 1. The values 2 and -1 lie just outside each end, and each must log
    // one error and leave the attachments alone.
    for (int32_t index : {2, -1}) {
        target.attachColor(rgba({4, 4}), index);
        EXPECT_EQ(log.countErrors(
                      "Could not attach color buffer: Maximum number of textures for a target are 2, index supplied " +
                      std::to_string(index)),
                  1);
    }
    EXPECT_EQ(target.attachedIndices(), (std::vector<int32_t>{0}));
    EXPECT_FALSE(target.colorTexture(1).valid());

    target.attachColor(second, 1);
    EXPECT_EQ(target.attachedIndices(), (std::vector<int32_t>{0, 1}));
    // White was cleared into colour 0 before, so a green byte of 0 there shows that this clear
    // reached it as well as the new attachment.
    target.clear({1, 0, 0, 1});
    EXPECT_EQ(pixels_of(second)[0], 255);
    EXPECT_EQ(pixels_of(target.colorTexture(0))[1], 0);
    // The clear leaves the draw-buffer selection as it found it: colour 0 only.
    target.bind();
    GLint buffer = -1;
    glGetIntegerv(GL_DRAW_BUFFER1, &buffer);
    EXPECT_EQ(buffer, GL_NONE);
    target.unbind();
}

TEST_F(TargetGl, RenderbufferTargetsAndBlits) {
    RenderbufferHandle color = RenderbufferHandle::create({8, 8}, TextureFormat::RGBA, 4);
    EXPECT_EQ(renderbuffer_size(color), (Vec2i{8, 8}));
    // A handle without a renderbuffer has size zero instead of being an error.
    EXPECT_EQ(renderbuffer_size(RenderbufferHandle{}), (Vec2i{0, 0}));
    Target multisampled = Target::fromRenderbuffer(color, TextureFormat::DepthStencil);
    EXPECT_EQ(multisampled.size(), (Vec2i{8, 8}));
    GLint depthName = 0, samples = 0;
    // Fetches the depth buffer's name first and then its sample count. It was never given a count
    // of its own, so it must take 4 from the colour buffer; attachments with differing counts
    // would make the framebuffer incomplete.
    glGetNamedFramebufferAttachmentParameteriv(multisampled.framebufferId(), GL_DEPTH_ATTACHMENT,
                                               GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &depthName);
    glGetNamedRenderbufferParameteriv(static_cast<GLuint>(depthName), GL_RENDERBUFFER_SAMPLES, &samples);
    EXPECT_EQ(samples, 4);
    multisampled.clear({0, 1, 0, 1});

    // Resolve the multisampled colour into a texture target, then copy that one whole.
    Target resolved = Target::fromTexture(rgba({8, 8}), CubeFace::None, TextureFormat::DepthStencil);
    // The copy averages the samples of each pixel. GL requires equal rectangles for it, and both
    // are 8x8 here.
    multisampled.blitTo(resolved.framebufferId(), {8, 8}, 0);
    EXPECT_EQ(pixels_of(resolved.colorTexture(0))[1], 255);
    Target copy = Target::fromTexture(rgba({8, 8}), CubeFace::None, TextureFormat::DepthStencil);
    copy.blitFrom(resolved.framebufferId(), {0, 0}, {8, 8});
    EXPECT_EQ(pixels_of(copy.colorTexture(0)), pixels_of(resolved.colorTexture(0)));
}

// Both depth-stencil formats, on a texture target and on a 4-sample renderbuffer one: the
// framebuffer is complete and tests depth (a second quad at the first one's depth fails "greater" and leaves the
// first quad's picture).
TEST_F(TargetGl, EachDepthStencilFormatMakesACompleteTargetThatTestsDepth) {
    MeshFactory meshes = MeshFactory::create();
    ShaderFactory shaders = ShaderFactory::create();
    Mesh quad = meshes.instanceVertTex("full_render_quad");
    Shader copy = shaders.instanceVertFrag("copy");
    Texture first = rgba({8, 8}), second = rgba({8, 8});
    // The two pictures differ, so the final comparison shows which quad was kept.
    first.upload(TestUtil::gradient_rgba(8, 8, 11));
    second.upload(TestUtil::gradient_rgba(8, 8, 200));
    for (TextureFormat format : {TextureFormat::DepthStencil, TextureFormat::DepthStencil32F8}) {
        for (bool multisampled : {false, true}) {
            SCOPED_TRACE(testing::Message() << "format " << static_cast<int>(format) << ", multisampled " << multisampled);
            Target target = multisampled
                                ? Target::fromRenderbuffer(RenderbufferHandle::create({8, 8}, TextureFormat::RGBA, 4), format)
                                : Target::fromTexture(rgba({8, 8}), CubeFace::None, format);
            ASSERT_TRUE(target.valid());
            EXPECT_EQ(glCheckNamedFramebufferStatus(target.framebufferId(), GL_FRAMEBUFFER),
                      static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
            // Also resets depth to 0, which lets the first quad pass the "greater" test.
            target.clear({0, 0, 0, 1});
            target.bind();
            set_depth_test(true);
            set_depth_func(DepthFunc::Greater);
            copy.setTexture("tex", first);
            quad.draw(copy);
            copy.setTexture("tex", second);
            // Same mesh, same depth: "greater" is strict and an equal value fails. If depth were
            // not stored, this quad would replace the first picture.
            quad.draw(copy);
            target.unbind();
            set_depth_test(false);
            // Both kinds of target go through this copy, so one comparison serves the texture and
            // the multisampled case.
            Target shown = Target::fromTexture(rgba({8, 8}), CubeFace::None, TextureFormat::DepthStencil);
            target.blitTo(shown.framebufferId(), {8, 8}, 0);
            EXPECT_EQ(pixels_of(shown.colorTexture(0)), TestUtil::gradient_rgba(8, 8, 11));
        }
    }
}

TEST_F(TargetGl, CubeFacesAndDepthOnlyTargets) {
    Texture cube = Texture::create({4, 4}, TextureType::CubeMap, TextureFormat::RGBA, TextureFilter::Nearest,
                                   TextureWrap::ClampToEdge);
    const uint8_t black[4] = {0, 0, 0, 0};
    // Clears the whole cube at level 0, so a face that no target reached reads as 0 and fails the
    // check below.
    glClearTexImage(cube.id(), 0, GL_RGBA, GL_UNSIGNED_BYTE, black);
    for (int face = 1; face <= 6; ++face) {
        Target target = Target::fromTexture(cube, static_cast<CubeFace>(face), TextureFormat::DepthStencil);
        // The face number is stored in the red channel, from 0.1 for face 1 to 0.6 for face 6.
        target.clear({static_cast<float>(face) / 10.0f, 0, 0, 1});
    }
    // Layer = GL face order (+X, -X, +Y, -Y, +Z, -Z) of our face numbers 4, 3, 2, 1, 5, 6.
    const int faceOfLayer[6] = {4, 3, 2, 1, 5, 6};
    for (int layer = 0; layer < 6; ++layer) {
        uint8_t texel[4] = {};
        // For a cube map the z offset selects the layer, so this reads one texel of one face.
        glGetTextureSubImage(cube.id(), 0, 0, 0, layer, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4, texel);
        // Red is face / 10 * 255, so layer 0 holds face 4 and reads 102. Face 1 gives 25.5, which
        // may be stored as 25 or 26, hence the tolerance of 1.
        EXPECT_NEAR(texel[0], faceOfLayer[layer] * 25.5, 1) << layer;
    }

    // Without a colour attachment the target still counts as valid and reports the size it was
    // created with.
    Target depthOnly = Target::create({16, 16}, TextureType::Tex2d, CubeFace::None, TextureFormat::DepthStencil);
    EXPECT_TRUE(depthOnly.valid());
    EXPECT_EQ(depthOnly.size(), (Vec2i{16, 16}));
    EXPECT_TRUE(depthOnly.attachedIndices().empty());
    depthOnly.destroy();
    EXPECT_FALSE(depthOnly.valid());
}

}  // namespace
}  // namespace Mirn
