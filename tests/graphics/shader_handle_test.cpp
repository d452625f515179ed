/*
 * Builds shader programs from the built-in "lines" and "test_add" sources in a real 32x32 OpenGL
 * context and checks their source text, their rebuilds and the pixels or buffer values they
 * produce. The base fixture holds the context and one triangle; the derived fixture adds a program
 * whose source paths lead to temporary copies that a test may rewrite or delete. A reload test
 * changes a copy, calls reloadShader once the rebuild interval has passed, and then asks
 * consumeReloaded whether a new program was linked. Built-in sources that fail to build end the
 * process, so those cases run as death tests.
 */
#include <gtest/gtest.h>

#include <glad/gl.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "graphics/gl/vertex_array.h"
#include "graphics/shader/shader_handle.h"
#include "graphics/shader/shader_preprocessor.h"
#include "support/gl_test_context.h"
#include "support/test_support.h"
#include "utils/log_capture.h"

namespace {

using Mirn::TestUtil::GlTestContext;

bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Rebuilds are limited to one per 100 ms and a reload inside that time is skipped without a
// message, so the extra 20 ms keep a test from passing or failing on timer jitter.
void wait_past_rate_limit() { std::this_thread::sleep_for(std::chrono::milliseconds(120)); }

class ShaderHandle : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gl.ok()) << gl.error();
        glViewport(0, 0, 32, 32);
        // The corners (-1,-1), (3,-1) and (-1,3) put the long edge on x + y = 2, which just
        // touches the viewport corner (1,1). Under an identity matrix every pixel is therefore
        // covered, including the centre one that is read back.
        const float triangle[9] = {-1, -1, 0, 3, -1, 0, -1, 3, 0};
        vbo = std::make_unique<Mirn::Vbo>();
        vbo->uploadStatic(triangle, 9);
        vao = std::make_unique<Mirn::Vao>();
        // The stride of 12 bytes is three floats of 4 bytes each, tightly packed.
        vao->addFloatAttribute(*vbo, 0, 3, 0, 12);
    }
    // Runs before the members are destroyed, so the context still exists when the GL objects are
    // deleted. The pointers are null when SetUp stopped at its context check.
    void TearDown() override {
        if (vao) vao->destroy();
        if (vbo) vbo->destroy();
    }

    // Clears to black and draws the full-viewport triangle with the "lines" program; returns
    // the centre pixel (RGBA).
    std::vector<uint8_t> drawWith(Mirn::ShaderHandleBase& h, float r, float g, float b) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        h.use();
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        h.uniformMatrix4fv(h.getLocation("mvp"), identity, 1);
        h.uniform4f(h.getLocation("color"), r, g, b, 1);
        vao->bind();
        Mirn::draw_triangles(*vao, 3);
        vao->unbind();
        h.unuse();
        return GlTestContext::readPixels(16, 16, 1, 1);
    }

    // Members are destroyed in reverse order, so the context must stay declared above everything
    // that holds GL objects.
    GlTestContext gl{32, 32};
    std::unique_ptr<Mirn::Vbo> vbo;
    std::unique_ptr<Mirn::Vao> vao;
};

TEST_F(ShaderHandle, PutsVersionAndDefinesInFrontOfEachStage) {
    // An empty fragment list means that the fragment stage takes over the vertex defines, which is
    // why both sources start with USE_MSAA.
    Mirn::ShaderHandleVertFrag shared("lines.vert", "lines.frag", {"#define USE_MSAA"}, {});
    EXPECT_TRUE(starts_with(shared.currentVertSource(), "#version 450\n#define USE_MSAA\n"));
    EXPECT_TRUE(starts_with(shared.currentFragSource(), "#version 450\n#define USE_MSAA\n"));

    // A fragment list that is not empty replaces the vertex defines instead of adding to them.
    Mirn::ShaderHandleVertFrag own("lines.vert", "lines.frag", {"#define USE_MSAA"}, {"#define A 1"});
    EXPECT_TRUE(starts_with(own.currentFragSource(), "#version 450\n#define A 1\n"));
    EXPECT_EQ(own.currentFragSource().find("USE_MSAA"), std::string::npos);
    EXPECT_EQ(drawWith(own, 1, 0, 0)[0], 255);

    // Also after a rebuild from the source files.
    wait_past_rate_limit();
    own.reloadShader();
    // Asking also clears the flag: the first call reports the rebuild, the second finds nothing
    // new.
    EXPECT_TRUE(own.consumeReloaded());
    EXPECT_FALSE(own.consumeReloaded());
    EXPECT_TRUE(starts_with(own.currentFragSource(), "#version 450\n#define A 1\n"));
    EXPECT_EQ(own.currentFragSource().find("USE_MSAA"), std::string::npos);
    EXPECT_TRUE(starts_with(own.vertPath(), "/"));
    EXPECT_EQ(own.sourcePaths(), (std::vector<std::string>{own.vertPath(), own.fragPath()}));
}

// Gives each test a program whose files it may damage. The program is built from the built-in
// names first, and only later reloads read the copies.
class ShaderHotReload : public ShaderHandle {
protected:
    void SetUp() override {
        ShaderHandle::SetUp();
        handle = std::make_unique<Mirn::ShaderHandleVertFrag>("lines.vert", "lines.frag", std::vector<std::string>{},
                                                              std::vector<std::string>{});
        // Work on copies, so the test never touches the source tree.
        const std::string dir = Mirn::TestUtil::make_temp_dir("shader_reload");
        vertCopy = dir + "/lines.vert";
        fragCopy = dir + "/lines.frag";
        // The copies are filled while vertPath and fragPath still name the files the program was
        // built with; setSourcePaths must come afterwards.
        Mirn::TestUtil::write_text(vertCopy, Mirn::TestUtil::read_text(handle->vertPath()));
        Mirn::TestUtil::write_text(fragCopy, Mirn::TestUtil::read_text(handle->fragPath()));
        handle->setSourcePaths(vertCopy, fragCopy);
        // Lets the first reload in a test go through at once instead of falling into the interval.
        wait_past_rate_limit();
    }

    std::unique_ptr<Mirn::ShaderHandleVertFrag> handle;
    std::string vertCopy, fragCopy;
};

TEST_F(ShaderHotReload, PicksUpAChangedFile) {
    EXPECT_EQ(drawWith(*handle, 1, 0, 0)[0], 255);
    // The new source ignores the "color" uniform and writes green. Drawing with red then gives 0
    // in the red byte and 255 in the green one only if the new program is really in use.
    Mirn::TestUtil::write_text(fragCopy, "out vec4 frag_color;\nvoid main() { frag_color = vec4(0.0, 1.0, 0.0, 1.0); }\n");
    Mirn::TestUtil::LogCapture log;
    handle->reloadShader();
    EXPECT_TRUE(handle->consumeReloaded());
    EXPECT_TRUE(log.contains("Reloaded: lines")) << log.all();
    const auto px = drawWith(*handle, 1, 0, 0);
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[1], 255);
    EXPECT_NE(handle->currentFragSource().find("vec4(0.0, 1.0, 0.0, 1.0)"), std::string::npos);
}

TEST_F(ShaderHotReload, RebuildsAtMostOncePerTenthOfASecond) {
    handle->reloadShader();
    EXPECT_TRUE(handle->consumeReloaded());
    std::remove(fragCopy.c_str());  // a second rebuild would report the missing file
    // 50 ms is half of the interval, so the second call comes too early. The log capture starts
    // after the first reload, whose own message would otherwise make the list non-empty.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Mirn::TestUtil::LogCapture log;
    handle->reloadShader();
    EXPECT_FALSE(handle->consumeReloaded());
    EXPECT_TRUE(log.lines.empty()) << log.all();
}

// A failed compile and a missing file differ: here a link is still attempted and the reload flag
// is set, but the stored source and the picture stay those of the last good build, and no
// "Reloaded:" line is logged.
TEST_F(ShaderHotReload, KeepsThePreviousProgramWhenTheNewSourceDoesNotCompile) {
    const std::string before = handle->currentFragSource();
    Mirn::TestUtil::write_text(fragCopy, "out vec4 frag_color;\nvoid main() { frag_color = nonsense; }\n");
    Mirn::TestUtil::LogCapture log;
    handle->reloadShader();
    EXPECT_TRUE(handle->consumeReloaded());  // the program was linked again
    EXPECT_TRUE(log.contains("1: #version 450")) << log.all();
    EXPECT_TRUE(log.contains("nonsense")) << log.all();
    EXPECT_FALSE(log.contains("Reloaded:"));
    EXPECT_EQ(handle->currentFragSource(), before);
    EXPECT_EQ(drawWith(*handle, 0, 0, 1)[2], 255);
}

// When a file can't be read, the reload stops before touching the program: no flag, the same
// source text and the same picture.
TEST_F(ShaderHotReload, LeavesEverythingWhenAFileIsMissing) {
    const std::string before = handle->currentFragSource();
    std::remove(fragCopy.c_str());
    Mirn::TestUtil::LogCapture log;
    handle->reloadShader();
    EXPECT_TRUE(log.contains("Error reading fragment shader from " + fragCopy)) << log.all();
    EXPECT_FALSE(handle->consumeReloaded());
    EXPECT_EQ(handle->currentFragSource(), before);
    EXPECT_EQ(drawWith(*handle, 1, 0, 0)[0], 255);

    std::remove(vertCopy.c_str());
    // There is no wait before this call, so the test also relies on a failed read not starting a
    // new interval. Both copies are gone by now, and the vertex file is the one that must be
    // reported.
    handle->reloadShader();
    EXPECT_TRUE(log.contains("Error reading vertex shader from " + vertCopy)) << log.all();
    EXPECT_FALSE(handle->consumeReloaded());
}

TEST_F(ShaderHandle, ComputeProgramRunsAndRebuilds) {
    Mirn::ShaderHandleCompute compute("test_add.comp", {});
    EXPECT_TRUE(starts_with(compute.currentSource(), "#version 450\n"));
    GLuint buffer = 0;
    glCreateBuffers(1, &buffer);
    const float data[100] = {};
    glNamedBufferData(buffer, sizeof data, data, GL_DYNAMIC_COPY);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffer);
    compute.use();
    compute.uniform1f(compute.getLocation("add"), 2.5f);
    compute.uniform1i(compute.getLocation("count"), 100);
    glDispatchCompute(2, 1, 1);
    // Makes the shader's writes visible to the buffer read below; without it the read could still
    // return the initial zeros.
    glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
    compute.unuse();
    float back[100] = {};
    glGetNamedBufferSubData(buffer, 0, sizeof back, back);
    // 0 + 2.5 has an exact float representation, so comparing with equality is fine. The first and
    // last elements together show that the whole count of 100 was processed.
    EXPECT_EQ(back[0], 2.5f);
    EXPECT_EQ(back[99], 2.5f);

    const std::string copy = Mirn::TestUtil::make_temp_dir("compute_reload") + "/test_add.comp";
    Mirn::TestUtil::write_text(copy, Mirn::TestUtil::read_text(compute.path()));
    compute.setSourcePath(copy);
    wait_past_rate_limit();
    Mirn::TestUtil::LogCapture log;
    compute.reloadShader();
    EXPECT_TRUE(compute.consumeReloaded());
    EXPECT_TRUE(log.contains("Reloaded: test_add")) << log.all();
    glDeleteBuffers(1, &buffer);
}

TEST_F(ShaderHandle, BuiltInShadersThatDoNotBuildEndTheProcess) {
    // This style runs the test binary again for each death test instead of continuing in a forked
    // copy, so the child creates its own GL context rather than inheriting one from the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Define lines reach the compiler untouched, which lets a test break a built-in source.
    EXPECT_EXIT(Mirn::ShaderHandleVertFrag("lines.vert", "lines.frag", {"#error broken"}, {}),
                testing::ExitedWithCode(1), "Vertex shader compilation failed");
    EXPECT_EXIT(Mirn::ShaderHandleVertFrag("lines.vert", "lines.frag", {}, {"#error broken"}),
                testing::ExitedWithCode(1), "Fragment shader compilation failed");
    // Renaming main lets each stage compile but leaves the program without an entry point, so the
    // failure shows up only at link time. The empty fragment list passes the define on to that
    // stage too.
    EXPECT_EXIT(Mirn::ShaderHandleVertFrag("lines.vert", "lines.frag", {"#define main not_main"}, {}),
                testing::ExitedWithCode(1), "Shader linking failed");
    EXPECT_EXIT(Mirn::ShaderHandleCompute("test_add.comp", {"#error broken"}), testing::ExitedWithCode(1),
                "Shader compilation failed");
}

TEST(ShaderSourcePrint, NumbersEveryPiece) {
    Mirn::TestUtil::LogCapture log;
    // Splitting at each newline gives "a", "b" and the empty piece after the last newline, hence
    // three numbered lines.
    Mirn::print_shader_source("a\nb\n");
    ASSERT_EQ(log.lines.size(), 3u) << log.all();
    EXPECT_NE(log.lines[0].find("1: a"), std::string::npos);
    EXPECT_NE(log.lines[1].find("2: b"), std::string::npos);
    EXPECT_NE(log.lines[2].find("3: "), std::string::npos);
}

}  // namespace
