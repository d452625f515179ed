/*
 * Checks the Shader objects handed out by a ShaderFactory: requests with equal names and defines
 * share one compiled program, while each Shader keeps its own uniform values, textures, images and
 * storage buffers. Setters only store; bind or dispatch sends the stored values to the program and
 * takes texture and image units, and unbind gives the units back. The tests observe this through
 * pixels, GL state queries and the next free unit number. They need a live context, and nested
 * binds have to be undone in reverse order because units are handed out by counting.
 */
#include <gtest/gtest.h>

#include <glad/gl.h>

#include <chrono>
#include <thread>
#include <vector>

#include "graphics/gl/ssbo.h"
#include "graphics/gl/tex.h"
#include "graphics/gl/vertex_array.h"
#include "graphics/shader/shader.h"
#include "graphics/shader/shader_factory.h"
#include "graphics/shader/shader_handle.h"
#include "graphics/texture/texture.h"
#include "support/gl_test_context.h"
#include "support/test_support.h"
#include "utils/log_capture.h"

namespace {

using Mirn::Shader;
using Mirn::Texture;
using Mirn::TestUtil::GlTestContext;

// The next texture unit the thread would hand out (taken and given back at once).
int32_t next_texture_unit() {
    const int32_t unit = Mirn::Tex::allocateTextureUnit();
    release_texture_unit();
    return unit;
}

GLint current_program() {
    // GL reports 0 when no program is in use, so -1 can only mean that the query wrote nothing.
    GLint program = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    return program;
}

// Holds the context, a triangle that covers the viewport and an empty factory. The context is
// declared first and so outlives the programs owned by the factory and by the test's shaders.
class ShaderObjects : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gl.ok()) << gl.error();
        glViewport(0, 0, 32, 32);
        const float triangle[9] = {-1, -1, 0, 3, -1, 0, -1, 3, 0};
        vbo.uploadStatic(triangle, 9);
        vao.addFloatAttribute(vbo, 0, 3, 0, 12);
        factory = Mirn::ShaderFactory::create();
    }
    // Deletes the GL objects explicitly while the context member is still alive.
    void TearDown() override {
        vao.destroy();
        vbo.destroy();
    }

    // Draws the full-viewport triangle with a "lines" shader over a blue background.
    std::vector<uint8_t> draw(Shader& shader) {
        // Blue is used by no test as a draw colour, so a blue centre pixel means that the triangle
        // did not cover it.
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        shader.bind();
        vao.bind();
        Mirn::draw_triangles(vao, 3);
        vao.unbind();
        shader.unbind();
        return GlTestContext::readPixels(16, 16, 1, 1);
    }

    // The texels are never filled, as the tests using it look only at units and bindings.
    static Texture texture() {
        return Texture::create({2, 2}, Mirn::TextureType::Tex2d, Mirn::TextureFormat::RGBA, Mirn::TextureFilter::Nearest,
                               Mirn::TextureWrap::ClampToEdge);
    }

    GlTestContext gl{32, 32};
    Mirn::Vbo vbo;
    Mirn::Vao vao;
    Mirn::ShaderFactory factory;
};

TEST_F(ShaderObjects, RequestsShareProgramsButNotValues) {
    Shader red = factory.instanceVertFrag("lines");
    Shader green = factory.instanceVertFrag("lines");
    ASSERT_TRUE(red.valid());
    EXPECT_EQ(red.handle(), green.handle());
    EXPECT_EQ(factory.size(), 1u);
    for (Shader* s : {&red, &green}) s->setMat4("mvp", Mirn::mat4_identity());
    // Both colours are set before either draw. If setters wrote straight to the shared program,
    // green would overwrite red and the first comparison below would fail.
    red.setVec4("color", {1, 0, 0, 1});
    green.setVec4("color", {0, 1, 0, 1});
    EXPECT_EQ(draw(red), (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(draw(green), (std::vector<uint8_t>{0, 255, 0, 255}));
    // Unbinding leaves no program in use instead of restoring an earlier one.
    EXPECT_EQ(current_program(), 0);

    // Moving hands the values over and leaves the source empty.
    Shader moved;
    moved = std::move(red);
    EXPECT_FALSE(red.valid());
    EXPECT_EQ(draw(moved)[0], 255);
}

TEST_F(ShaderObjects, KeysTellDefineListsApart) {
    // The order of the defines is part of the key: the same two lines swapped give a second
    // program.
    const Shader a = factory.instanceVertFrag("lines", {"#define A 1", "#define B 2"});
    const Shader b = factory.instanceVertFrag("lines", {"#define B 2", "#define A 1"});
    EXPECT_NE(a.handle(), b.handle());
    // The same line as a vertex or as a fragment define is a different program.
    const Shader vert = factory.instanceVertFrag("lines", {"#define A 1"}, {});
    const Shader frag = factory.instanceVertFrag("lines", {}, {"#define A 1"});
    EXPECT_NE(vert.handle(), frag.handle());
    // Names and defines must be kept apart inside a key. Simple joining would turn "ab" + "c" and
    // "a" + "bc" into the same text, and one request would get the other's program.
    EXPECT_NE(Mirn::shader_vert_frag_key("ab", "c", {}, {}), Mirn::shader_vert_frag_key("a", "bc", {}, {}));
    EXPECT_NE(Mirn::shader_compute_key("x", {"#define A 1", "#define B"}), Mirn::shader_compute_key("x", {"#define A 1#define B"}));
    // The four are the two orderings of A and B, the vertex-only define and the fragment-only one.
    // Computing keys directly adds no entry.
    EXPECT_EQ(factory.size(), 4u);
    // Naming both stages in full reaches the same entry as the short form with a single name.
    const Shader again = factory.createVertFrag("lines", "lines", {"#define A 1"}, {});
    EXPECT_EQ(again.handle(), vert.handle());
}

TEST_F(ShaderObjects, ClearCompilesAgainWhileOldShadersKeepTheirPrograms) {
    Shader before = factory.instanceVertFrag("lines");
    // Empties the cache only. The program of "before" lives on through the Shader itself, which
    // also means its address can't be reused and the two handles can be compared by pointer.
    factory.clear();
    EXPECT_EQ(factory.size(), 0u);
    Shader after = factory.instanceVertFrag("lines");
    EXPECT_NE(before.handle(), after.handle());
    before.setMat4("mvp", Mirn::mat4_identity());
    before.setVec4("color", {1, 0, 0, 1});
    EXPECT_EQ(draw(before)[0], 255);
}

TEST_F(ShaderObjects, MissingNamesWarnOnceAndStillTakeUnits) {
    Shader shader = factory.instanceVertFrag("copy");
    Mirn::TestUtil::LogCapture log;
    const Texture t = texture();
    shader.setTexture("tex", t);
    shader.setTexture("not_a_sampler", t);
    shader.setFloat("not_a_float", 1);
    shader.setFloat("not_a_float", 2);
    int warnings = 0;
    // The comparison yields 0 or 1, so the sum counts matching lines.
    for (const std::string& line : log.lines) warnings += line.find("Unable to get uniform location: not_a_float") != std::string::npos;
    EXPECT_EQ(warnings, 1) << log.all();
    EXPECT_EQ(shader.uniformLocation("not_a_float"), -1);

    const int32_t first = next_texture_unit();
    shader.bind();
    // Two units are taken although only "tex" exists in the program: the texture under the unknown
    // name uses one up as well.
    EXPECT_EQ(next_texture_unit(), first + 2);
    GLint unit = -1;
    glGetUniformiv(static_cast<GLuint>(current_program()), shader.uniformLocation("tex"), &unit);
    // Either unit is accepted because the order in which a shader hands units to its textures is
    // not part of the contract.
    EXPECT_TRUE(unit == first || unit == first + 1) << unit;
    shader.unbind();
    EXPECT_EQ(next_texture_unit(), first);
}

// A program's uniforms are its build's: a name it lacks is warned about once, however many
// shaders on it set the name (a renderer builds its shaders again when its settings change). Two
// names take turns, so that the log's filter of repeated lines does not hide a second warning.
TEST_F(ShaderObjects, AMissingNameIsWarnedAboutOncePerProgram) {
    Mirn::TestUtil::LogCapture log;
    for (int i = 0; i < 3; ++i) {
        // The Shader is destroyed on each pass but its program stays in the factory, so all three
        // passes meet the same program and its record of names already reported.
        Shader shader = factory.instanceVertFrag("copy");
        shader.setFloat("not_in_copy", 1);
        shader.setFloat("nor_in_copy", 1);
        EXPECT_EQ(shader.uniformLocation("not_in_copy"), -1);
        EXPECT_GE(shader.uniformLocation("tex"), 0);
    }
    int warnings = 0;
    for (const std::string& line : log.lines) {
        warnings += line.find("Unable to get uniform location: not_in_copy") != std::string::npos;
    }
    EXPECT_EQ(warnings, 1) << log.all();
}

TEST_F(ShaderObjects, EmptyTexturesTakeNoUnitAndNestedBindsStack) {
    Shader a = factory.instanceVertFrag("copy");
    Shader b = factory.instanceVertFrag("copy");
    const Texture t = texture();
    // Three entries with an empty one in the middle use two units, and the empty "tex" set below
    // uses none, so a.bind() advances the count by exactly 2.
    a.setTextureArray("list", std::vector<Texture>{t, Texture(), t});
    a.setTexture("tex", Texture());
    b.setTexture("tex", t);
    const int32_t first = next_texture_unit();
    a.bind();
    EXPECT_EQ(next_texture_unit(), first + 2);
    b.bind();  // b's texture takes the unit after a's
    GLint unit = -1;
    glGetUniformiv(static_cast<GLuint>(current_program()), b.uniformLocation("tex"), &unit);
    EXPECT_EQ(unit, first + 2);
    EXPECT_EQ(next_texture_unit(), first + 3);
    // The inner shader is unbound first. Units are only counted back, so another order would give
    // away numbers that are still in use.
    b.unbind();
    a.unbind();
    EXPECT_EQ(next_texture_unit(), first);
}

TEST_F(ShaderObjects, ImagesAnd3dTexturesTakeTheirOwnUnits) {
    Shader shader = factory.instanceVertFrag("copy");
    const Texture t = texture();
    const Mirn::TextureHandle3d volume = Mirn::TextureHandle3d::create(
        2, 2, 2, Mirn::TextureFormat::RGBA, Mirn::TextureFilter::Linear, Mirn::TextureWrap::ClampToEdge,
        Mirn::TextureWrap::ClampToEdge);
    shader.setImage("image", t, 0);
    shader.setImageArray("images", std::vector<Texture>{t, t}, 0);
    shader.setTexture3d("volume", volume);
    shader.setTexture3dArray("volumes", std::vector<Mirn::TextureHandle3d>{volume, Mirn::TextureHandle3d()});
    // Allocating and releasing at once reads the next image unit without changing the count; the
    // later checks use the same pair.
    const int32_t image = Mirn::Tex::allocateImageUnit();
    release_image_unit();
    const int32_t unit = next_texture_unit();
    shader.bind();
    // One unit goes to "volume" and one to the single valid entry of "volumes"; the empty handle
    // is skipped.
    EXPECT_EQ(next_texture_unit(), unit + 2);
    // One image and an array of two make three image units, counted separately from texture units.
    EXPECT_EQ(Mirn::Tex::allocateImageUnit(), image + 3);
    release_image_unit();
    GLint bound = -1;
    glGetIntegeri_v(GL_IMAGE_BINDING_NAME, image, &bound);
    // All three images are the same texture, so the check holds whichever of them got the first
    // unit.
    EXPECT_EQ(static_cast<uint32_t>(bound), t.id());
    shader.unbind();
    glGetIntegeri_v(GL_IMAGE_BINDING_NAME, image, &bound);
    EXPECT_EQ(bound, 0);  // image units are unbound again, texture units only counted back
    EXPECT_EQ(next_texture_unit(), unit);
    EXPECT_EQ(Mirn::Tex::allocateImageUnit(), image);
    release_image_unit();
}

TEST_F(ShaderObjects, SingleMatrixReplacesAList) {
    Shader shader = factory.instanceVertFrag("lines");
    Mirn::Mat4 a = Mirn::mat4_identity(), b = Mirn::mat4_identity(), c = Mirn::mat4_identity();
    // Element 12 is the x translation of a column-major matrix. It serves here as a mark that
    // tells which of the three matrices reached the program.
    a[12] = 1;
    b[12] = 2;
    c[12] = 0.25f;
    shader.setMat4Array("mvp", std::vector<Mirn::Mat4>{a, b});
    // Setting the single matrix has to remove the list stored under the same name; otherwise the
    // result would depend on which of the two bind sends last.
    shader.setMat4("mvp", c);
    shader.bind();
    float m[16] = {};
    glGetUniformfv(static_cast<GLuint>(current_program()), shader.uniformLocation("mvp"), m);
    shader.unbind();
    EXPECT_EQ(m[12], 0.25f);
}

TEST_F(ShaderObjects, ComputeDispatchWithStorageBuffers) {
    Shader add = factory.instanceCompute("test_add");
    Mirn::Ssbo data = Mirn::Ssbo::createSized(100 * sizeof(float));
    Mirn::Ssbo unused = Mirn::Ssbo::createSized(16);
    // Despite its name the vector holds ones, so adding 0.5 must give 1.5.
    std::vector<float> zeros(100, 1.0f);
    data.uploadStatic(zeros.data(), static_cast<int32_t>(zeros.size() * sizeof(float)));
    add.setStorageBuffer(&unused, 2);
    add.setStorageBuffer(&data, 0);  // the list becomes one entry long: unused is dropped
    add.setFloat("add", 0.5f);
    add.setInt("count", 100);
    // Clears binding point 2 so that the query after the dispatch can tell whether the dropped
    // buffer was bound there after all.
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, 0);
    // dispatch does its own bind and unbind, which is why no program is in use afterwards.
    add.dispatch(2, 1, 1);
    glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
    EXPECT_EQ(current_program(), 0);
    GLint bound = -1;
    glGetIntegeri_v(GL_SHADER_STORAGE_BUFFER_BINDING, 2, &bound);
    EXPECT_EQ(bound, 0);
    std::vector<float> back(100);
    glGetNamedBufferSubData(data.id(), 0, 100 * sizeof(float), back.data());
    EXPECT_EQ(back[0], 1.5f);
    EXPECT_EQ(back[99], 1.5f);
}

TEST_F(ShaderObjects, AReloadDropsValuesButKeepsStorageBuffers) {
    Shader shader = factory.instanceVertFrag("lines");
    // The base handle does not give the two file paths, so the test needs the concrete type. The
    // pointer does not own the program and is valid while a Shader or the factory holds it.
    auto* handle = dynamic_cast<Mirn::ShaderHandleVertFrag*>(shader.handle());
    ASSERT_NE(handle, nullptr);
    // Two shaders on one program: each has to notice the rebuild for itself, so a flag cleared by
    // the first one to bind would not be enough.
    Shader other = factory.instanceVertFrag("lines");  // shares the program
    for (Shader* s : {&shader, &other}) {
        s->setMat4("mvp", Mirn::mat4_identity());
        s->setVec4("color", {1, 0, 0, 1});
    }
    EXPECT_EQ(draw(shader), (std::vector<uint8_t>{255, 0, 0, 255}));

    const std::string dir = Mirn::TestUtil::make_temp_dir("shader_values_reload");
    Mirn::TestUtil::write_text(dir + "/lines.vert", Mirn::TestUtil::read_text(handle->vertPath()));
    Mirn::TestUtil::write_text(dir + "/lines.frag", Mirn::TestUtil::read_text(handle->fragPath()));
    handle->setSourcePaths(dir + "/lines.vert", dir + "/lines.frag");
    // Longer than the 100 ms rebuild interval; a reload inside it would be skipped and the old
    // values would stay.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    handle->reloadShader();
    // Values set before the rebuild are gone: the colour is the linker's default, zero, and
    // the matrix too, so nothing covers the blue background.
    EXPECT_EQ(draw(shader), (std::vector<uint8_t>{0, 0, 255, 255}));
    EXPECT_EQ(draw(other), (std::vector<uint8_t>{0, 0, 255, 255}));  // not only the first to bind
    shader.setMat4("mvp", Mirn::mat4_identity());
    shader.setVec4("color", {0, 1, 0, 1});
    EXPECT_EQ(draw(shader), (std::vector<uint8_t>{0, 255, 0, 255}));

    Shader add = factory.instanceCompute("test_add");
    auto* compute = dynamic_cast<Mirn::ShaderHandleCompute*>(add.handle());
    Mirn::Ssbo data = Mirn::Ssbo::createSized(4 * sizeof(float));
    const float ones[4] = {1, 1, 1, 1};
    data.uploadStatic(ones, sizeof ones);
    // Set once before the reload and not again. The dispatch below can reach the data only if the
    // storage buffer list survives, unlike "add" and "count", which are set again.
    add.setStorageBuffer(&data, 0);
    Mirn::TestUtil::write_text(dir + "/test_add.comp", Mirn::TestUtil::read_text(compute->path()));
    compute->setSourcePath(dir + "/test_add.comp");
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    compute->reloadShader();
    add.setFloat("add", 1.0f);
    add.setInt("count", 4);
    add.dispatch(1, 1, 1);
    glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
    float back[4] = {};
    glGetNamedBufferSubData(data.id(), 0, sizeof back, back);
    // 1 from the upload plus 1 from the uniform; an unbound buffer would have left the value at 1.
    EXPECT_EQ(back[3], 2.0f);
}

}  // namespace
