/*
 * Tests meshes from their vertex buffers up to the pixels they draw in a 32 x 32 viewport. Handles
 * are built directly or through the mesh factory, which refuses bad outside geometry with a log
 * line and an invalid mesh, while the same mistake in a direct handle call ends the process. The
 * caching tests compare handle pointers to see when meshes are shared. The drawing tests render
 * with built-in shaders and read the framebuffer back.
 */
#include <gtest/gtest.h>

#include <glad/gl.h>

#include <memory>
#include <vector>

#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader.h"
#include "graphics/shader/shader_factory.h"
#include "graphics/texture/texture.h"
#include "mirn_resources/embedded_files.h"
#include "support/gl_test_context.h"
#include "utils/log_capture.h"

namespace {

using Mirn::FloatSlice;
using Mirn::Mesh;
using Mirn::MeshPrimitive;
using Mirn::TestUtil::GlTestContext;

// Passes on the vector's pointer and length without copying, so the vector must outlive the use of
// the slice. A temporary lasts until the end of the full expression, which is enough for a single
// call.
FloatSlice slice(const std::vector<float>& v) { return {v.data(), static_cast<int32_t>(v.size())}; }

GLint buffer_size(uint32_t buffer) {
    // Starts at -1 so that a failed query cannot be mistaken for an empty buffer, whose size is 0.
    GLint size = -1;
    glGetNamedBufferParameteriv(buffer, GL_BUFFER_SIZE, &size);
    return size;
}

class Meshes : public testing::Test {
protected:
    void SetUp() override {
        // The first check stops the setup if there is no context, before any GL call is made.
        ASSERT_TRUE(gl.ok()) << gl.error();
        glViewport(0, 0, 32, 32);
        meshes = Mirn::MeshFactory::create();
        shaders = Mirn::ShaderFactory::create();
        ASSERT_TRUE(meshes.valid());
    }

    // Clears to black, draws the mesh with the "lines" program in red, returns the pixels.
    std::vector<uint8_t> drawRed(const Mesh& mesh, const Mirn::Mat4& mvp = Mirn::mat4_identity()) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        Mirn::Shader lines = shaders.instanceVertFrag("lines");
        lines.setMat4("mvp", mvp);
        lines.setVec4("color", {1, 0, 0, 1});
        mesh.draw(lines);
        return GlTestContext::readPixels(0, 0, 32, 32);
    }

    // Counts any red above 0, so pixels partly covered by a smoothed line count too.
    static int red_pixels(const std::vector<uint8_t>& px) {
        int n = 0;
        for (size_t i = 0; i < px.size(); i += 4) n += px[i] > 0;
        return n;
    }

    // Declared first, so it is built before the factories and destroyed after them; their GL
    // objects then go while the context still exists.
    GlTestContext gl{32, 32};
    Mirn::MeshFactory meshes;
    Mirn::ShaderFactory shaders;
};

TEST_F(Meshes, HandleCountsVerticesAndUploadsEveryFloat) {
    const std::vector<float> ten(10, 0.5f);
    Mirn::MeshHandleVert handle(slice(ten), MeshPrimitive::Triangles);
    // Ten floats make 10 / 3 = 3 whole vertices, yet the buffer keeps the odd float: 10 * 4 = 40
    // bytes.
    EXPECT_EQ(handle.vertexCount(), 3);
    EXPECT_EQ(buffer_size(handle.bufferIds()[0]), 40);

    Mirn::MeshHandleVert empty(FloatSlice{}, MeshPrimitive::Triangles);
    EXPECT_EQ(empty.vertexCount(), 0);
    EXPECT_EQ(buffer_size(empty.bufferIds()[0]), 0);
    empty.setupAttributes();
    empty.draw();  // a draw of zero vertices
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // 10 position floats and 7 texture floats: 3 vertices each, accepted.
    const std::vector<float> seven(7, 0.0f);
    // Seven texture floats make 7 / 2 = 3 vertices, which agrees with the positions because both
    // counts round down.
    Mirn::MeshHandleVertTex textured(slice(ten), slice(seven), MeshPrimitive::Triangles);
    EXPECT_EQ(textured.bufferIds().size(), 2u);
    EXPECT_EQ(buffer_size(textured.bufferIds()[1]), 28);
}

TEST_F(Meshes, LayoutChecksNameWhatDoesNotMatch) {
    // Nine position floats are 3 vertices, which calls for 9 normal, 6 texture, 12 tangent, 12
    // joint and 12 weight floats. The lists of 10 and 8 are the ones that do not fit.
    const std::vector<float> p9(9), n10(10), t6(6), t12(12), j12(12), j8(8);
    const FloatSlice p = slice(p9), n = slice(n10), t = slice(t6), g = slice(t12), j = slice(j12), w = slice(j8);
    EXPECT_EQ(Mirn::mesh_layout_error(p, &t, nullptr, nullptr, nullptr, nullptr), "");
    const FloatSlice p9n = slice(p9);
    EXPECT_EQ(Mirn::mesh_layout_error(p, &t, &p9n, &g, &j, &j), "");
    EXPECT_EQ(Mirn::mesh_layout_error(p, &t, &n, &g, nullptr, nullptr), "10 normal floats for 9 position floats");
    EXPECT_EQ(Mirn::mesh_layout_error(p, &t, &p9n, &g, &j, &w), "8 joint weight floats for 3 vertices");
    // The tangent list is passed as texture coordinates here: 12 floats are 6 pairs for 3
    // vertices.
    EXPECT_EQ(Mirn::mesh_layout_error(p, &g, nullptr, nullptr, nullptr, nullptr),
              "12 texture coordinate floats for 3 vertices");
}

TEST_F(Meshes, OutsideGeometryWithBadCountsIsRefused) {
    const std::vector<float> p9(9), t4(4), n10(10), t12(12);
    Mirn::TestUtil::LogCapture log;
    EXPECT_FALSE(meshes.createVertTex(slice(p9), slice(t4), MeshPrimitive::Triangles).valid());
    EXPECT_FALSE(meshes.createVertTexNormTang(slice(p9), slice(std::vector<float>(6)), slice(n10), slice(t12),
                                              MeshPrimitive::Triangles)
                     .valid());
    // Count is the number of primitives and not one of them. Its value, 2, is the one named in the
    // log line expected below.
    EXPECT_FALSE(meshes.createVert(slice(p9), MeshPrimitive::Count).valid());
    EXPECT_TRUE(log.contains("Refusing mesh: 4 texture coordinate floats for 3 vertices")) << log.all();
    EXPECT_TRUE(log.contains("Refusing mesh: primitive 2 cannot be drawn")) << log.all();
    // The same positions with a real primitive are accepted, so the refusal above was due to the
    // primitive.
    EXPECT_TRUE(meshes.createVert(slice(p9), MeshPrimitive::TriangleStrip).valid());
}

TEST_F(Meshes, BadCountsInOurOwnCallsAreFatal) {
    // This style runs the death test in a freshly started copy of the test program, which sets up
    // its own GL context instead of inheriting one through a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<float> p9(9), n10(10), t6(6), t12(12);
    EXPECT_DEATH(Mirn::MeshHandleVertTexNormTang(slice(p9), slice(t6), slice(n10), slice(t12), MeshPrimitive::Triangles),
                 "Assertion failed: src/graphics/mesh/mesh_handle");
    EXPECT_DEATH(
        {
            Mirn::MeshHandleVert strip(slice(p9), MeshPrimitive::Count);
            strip.draw();
        },
        "Illegal enum value");
}

TEST_F(Meshes, CachesShareHandlesWhileHeld) {
    Mesh a = meshes.instanceVert("cube");
    Mesh b = meshes.instanceVert("cube");
    EXPECT_EQ(a.handle(), b.handle());
    // Six faces of two triangles with three vertices each.
    EXPECT_EQ(a.handle()->vertexCount(), 36);
    Mesh textured = meshes.instanceVertTex("cube");
    EXPECT_NE(textured.handle(), a.handle());
    EXPECT_EQ(textured.handle()->bufferIds().size(), 2u);

    // A weak pointer observes the handle without keeping it alive. It expires once both meshes are
    // reset, which shows that the cache itself holds no owning reference.
    std::weak_ptr<Mirn::MeshHandleBase> old = a.handle();
    a = Mesh();
    b = Mesh();
    EXPECT_TRUE(old.expired());
    Mesh c = meshes.instanceVert("cube");
    EXPECT_TRUE(c.valid());
    EXPECT_EQ(meshes.instanceVert("cube").handle(), c.handle());

    // The begin and end come from two separate calls, which works as long as both refer to the
    // same storage for the model.
    const std::vector<float> cube(Mirn::load_embedded_model("cube.vert").begin(),
                                  Mirn::load_embedded_model("cube.vert").end());
    Mesh own = meshes.createVert(slice(cube), MeshPrimitive::Triangles);
    // Meshes made from the caller's own floats stay out of the named cache, even when their data
    // equals a built-in model.
    EXPECT_NE(own.handle(), c.handle());
    EXPECT_NE(meshes.instanceVert("cube").handle(), own.handle());

    meshes.clearCaches();
    // After clearing, the name leads to a new handle although the old one is still held by c.
    EXPECT_NE(meshes.instanceVert("cube").handle(), c.handle());
    EXPECT_TRUE(c.valid());  // meshes in use are not affected
}

TEST_F(Meshes, UnknownBuiltInNamesEndTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The lookup adds a suffix for the kind of mesh, so "quad" exists for triangles but not for
    // lines. Names are fixed in the program, hence an unknown one is fatal and not just refused.
    EXPECT_DEATH(meshes.instanceLines("quad"), "no embedded model named quad.line");
}

TEST_F(Meshes, GeneratedMeshesAreCachedByKey) {
    Mesh fine = meshes.instanceGenerated(Mirn::MeshGeneratorDesc::grid(0.1f, 50, 10));
    EXPECT_EQ(fine.handle()->vertexCount(), 4 * 90);
    EXPECT_EQ(meshes.instanceGenerated(Mirn::MeshGeneratorDesc::grid(0.1f, 50, 10)).handle(), fine.handle());
    EXPECT_NE(meshes.instanceGenerated(Mirn::MeshGeneratorDesc::grid(1, 5, 0)).handle(), fine.handle());

    Mirn::TestUtil::LogCapture log;
    // Refused descriptors give an invalid mesh, unlike unknown built-in names, which end the
    // process.
    EXPECT_FALSE(meshes.instanceGenerated(Mirn::MeshGeneratorDesc::equirectangularSphere(0, 16)).valid());
    EXPECT_FALSE(meshes.instanceGenerated(Mirn::MeshGeneratorDesc{42}).valid());
    EXPECT_TRUE(log.contains("Refusing mesh: rings and segments must be at least 1")) << log.all();

    // The sphere, a triangle strip, covers the middle of the viewport.
    Mesh sphere = meshes.instanceGenerated(Mirn::MeshGeneratorDesc::equirectangularSphere(16, 32));
    // R (2S + 4) vertices: 16 * (2 * 32 + 4) = 1088.
    EXPECT_EQ(sphere.handle()->vertexCount(), 16 * 68);
    Mirn::Mat4 half = Mirn::mat4_identity();
    // Scales the unit sphere to a radius of 0.5 in clip space, 8 pixels here, so the centre is
    // covered and the corner pixel stays black.
    half[0] = half[5] = half[10] = 0.5f;
    const std::vector<uint8_t> px = drawRed(sphere, half);
    EXPECT_EQ(px[(16 * 32 + 16) * 4], 255);
    EXPECT_EQ(px[0], 0);
}

TEST_F(Meshes, DrawsBuiltInQuadsAndLines) {
    // "quad" covers the whole viewport.
    EXPECT_EQ(red_pixels(drawRed(meshes.instanceVert("quad"))), 32 * 32);
    // Drawing twice, or setting up twice, gives the same picture.
    Mesh quad = meshes.instanceVert("quad");
    quad.handle()->setupAttributes();
    EXPECT_EQ(red_pixels(drawRed(quad)), 32 * 32);

    // A line mesh draws some pixels, and smoothing stays on for later draws.
    glDisable(GL_LINE_SMOOTH);
    // Smoothing was switched off just before, so finding it enabled afterwards shows that the line
    // draw turned it on.
    const int lit = red_pixels(drawRed(meshes.instanceLines("feature_cross")));
    EXPECT_GT(lit, 0);
    // A cross of thin lines must stay below a quarter of the viewport, 256 pixels; a filled shape
    // would exceed that.
    EXPECT_LT(lit, 32 * 32 / 4);
    EXPECT_TRUE(glIsEnabled(GL_LINE_SMOOTH));
    Mesh nothing;
    Mirn::Shader lines = shaders.instanceVertFrag("lines");
    nothing.draw(lines);  // an empty mesh draws nothing
}

TEST_F(Meshes, FullRenderQuadCopiesATextureTexelForTexel) {
    // Each texel covers 16 x 16 pixels of the viewport. Nearest filtering keeps the four colours
    // unmixed, so the comparison can be exact.
    Mirn::Texture texture = Mirn::Texture::create({2, 2}, Mirn::TextureType::Tex2d, Mirn::TextureFormat::RGBA,
                                                  Mirn::TextureFilter::Nearest, Mirn::TextureWrap::ClampToEdge);
    // Rows bottom-up: red, green / blue, white.
    const std::vector<uint8_t> texels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    texture.upload(Mirn::Slice<const uint8_t>(texels.data(), 16));
    Mirn::Shader copy = shaders.instanceVertFrag("copy");
    copy.setTexture("tex", texture);
    for (const char* name : {"full_render_quad", "full_render_quad_y_flip"}) {
        SCOPED_TRACE(name);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        meshes.instanceVertTex(name).draw(copy);
        const bool flip = std::string(name).find("flip") != std::string::npos;
        // The points (4, 4) and (28, 28) lie well inside opposite quarters, away from the borders
        // between texels.
        const std::vector<uint8_t> low_left = GlTestContext::readPixels(4, 4, 1, 1);
        const std::vector<uint8_t> up_right = GlTestContext::readPixels(28, 28, 1, 1);
        // The flip swaps the rows: the lower left shows blue from the upper row instead of red,
        // and the upper right shows green instead of white.
        EXPECT_EQ(low_left, flip ? (std::vector<uint8_t>{0, 0, 255, 255}) : (std::vector<uint8_t>{255, 0, 0, 255}));
        EXPECT_EQ(up_right, flip ? (std::vector<uint8_t>{0, 255, 0, 255}) : (std::vector<uint8_t>{255, 255, 255, 255}));
    }
}

}  // namespace
