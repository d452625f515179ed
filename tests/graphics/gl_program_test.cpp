/*
 * Draws with small shader programs and checks the result by reading pixels or GL state. The
 * GlProgram fixture owns the context and clears it to black, and build() links a program that
 * paints in the uniform colour, so red 255 means drawn and 0 means untouched. A test uploads
 * vertices to a Vbo, describes them in a Vao, and needs both the Vao bound and the program in use
 * before it draws. Further tests cover the logging of missing uniforms and compile errors, and how
 * buffers are stored.
 */
#include <gtest/gtest.h>

#include <glad/gl.h>

#include <vector>

#include "graphics/gl/prg.h"
#include "graphics/gl/shd.h"
#include "graphics/gl/vertex_array.h"
#include "support/gl_test_context.h"
#include "utils/log_capture.h"

namespace {

using Mirn::TestUtil::GlTestContext;

// Positions pass through unchanged as clip coordinates, so x and y from -1 to 1 span the viewport
// and no matrix is needed.
const char* kVert = "#version 450\nlayout(location = 0) in vec3 p;\nvoid main() { gl_Position = vec4(p, 1.0); }\n";
const char* kFrag = "#version 450\nuniform vec4 color;\nout vec4 o;\nvoid main() { o = color; }\n";

class GlProgram : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gl.ok()) << gl.error();
        glViewport(0, 0, 64, 64);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    // A program that paints everything in the uniform colour.
    Mirn::Prg build(bool report) {
        Mirn::Shd vert(Mirn::ShaderType::Vertex), frag(Mirn::ShaderType::Fragment);
        vert.source(kVert);
        frag.source(kFrag);
        EXPECT_TRUE(vert.compile());
        EXPECT_TRUE(frag.compile());
        // The flag decides whether a failed uniform lookup is written to the log.
        Mirn::Prg prg(report);
        prg.attach(vert);
        prg.attach(frag);
        EXPECT_TRUE(prg.link());
        // Once linked, the program keeps its own executable, so the shader objects can go before
        // the program is used.
        vert.destroy();
        frag.destroy();
        return prg;
    }

    static uint8_t red_at(int x, int y) { return GlTestContext::readPixels(x, y, 1, 1)[0]; }

    // Constructed together with the fixture, so the context already exists when SetUp checks it.
    GlTestContext gl{64, 64};
};

TEST_F(GlProgram, DrawsARangeOfTrianglesFromItsOwnBuffer) {
    // Vertices 0-5 cover the left half of the viewport, 6-11 the right half.
    const std::vector<float> positions = {-1, -1, 0, 0, -1, 0, -1, 1, 0, 0, -1, 0, 0, 1, 0, -1, 1, 0,
                                          0,  -1, 0, 1, -1, 0, 0,  1, 0, 1, -1, 0, 1, 1, 0, 0,  1, 0};
    Mirn::Prg prg = build(false);
    Mirn::Vbo vbo;
    // The size is a count of floats, not bytes: 36 floats for 12 vertices.
    vbo.uploadStatic(positions.data(), static_cast<int32_t>(positions.size()));
    Mirn::Vao vao;
    // Location 0 takes 3 floats from offset 0, with a stride of 3 * 4 = 12 bytes.
    vao.addFloatAttribute(vbo, 0, 3, 0, 12);
    prg.use();
    prg.uniform4f(prg.getLocation("color"), 1, 0, 0, 1);
    vao.bind();
    Mirn::draw_triangles_range(vao, 6, 6);  // empty range: nothing
    EXPECT_EQ(red_at(48, 32), 0);
    // The last number is the end of the range, not a count: 6 to 12 draws vertices 6-11, the right
    // half. Pixel x = 48 turns red and x = 16 stays black.
    Mirn::draw_triangles_range(vao, 6, 12);
    vao.unbind();
    prg.unuse();
    EXPECT_EQ(red_at(16, 32), 0);
    EXPECT_EQ(red_at(48, 32), 255);
    Mirn::draw_triangles(vao, 12);  // vertex array unbound: draws nothing in core profile
    vao.bind();
    prg.use();
    Mirn::draw_triangles(vao, 12);
    EXPECT_EQ(red_at(16, 32), 255);
    vao.unbind();
    prg.unuse();
    vao.destroy();
    vbo.destroy();
    prg.destroy();
    // Takes the error out of the context so that it is not left pending.
    glGetError();  // the deliberately unbound draw above
}

TEST_F(GlProgram, LineDrawsLeaveSmoothingOn) {
    Mirn::Prg prg = build(false);
    const float line[6] = {-1, 0, 0, 1, 0, 0};
    Mirn::Vbo vbo;
    vbo.uploadStatic(line, 6);
    Mirn::Vao vao;
    vao.addFloatAttribute(vbo.id(), 0, 3, 0, 12);
    vao.bind();
    prg.use();
    // Smoothing and width are set to other values first, so the checks below can only pass if
    // draw_lines changes them itself and leaves them changed.
    glDisable(GL_LINE_SMOOTH);
    glLineWidth(1.0f);
    Mirn::draw_lines(vao, 2);
    EXPECT_TRUE(glIsEnabled(GL_LINE_SMOOTH));
    GLfloat width = 0;
    glGetFloatv(GL_LINE_WIDTH, &width);
    EXPECT_FLOAT_EQ(width, 0.5f);
    GLint hint = 0;
    glGetIntegerv(GL_LINE_SMOOTH_HINT, &hint);
    EXPECT_EQ(hint, GL_NICEST);
    prg.unuse();
    vao.unbind();
    vao.destroy();
    vbo.destroy();
    prg.destroy();
}

TEST_F(GlProgram, MissingUniformsAreLoggedOnlyWhenAsked) {
    for (bool report : {true, false}) {
        SCOPED_TRACE(report);
        Mirn::Prg prg = build(report);
        // Capturing starts after build(), so messages from compiling and linking are not searched.
        Mirn::TestUtil::LogCapture log;
        EXPECT_EQ(prg.getLocation("not_there"), -1);
        // The fragment shader really uses color. An unused uniform could be optimised away and
        // would then have no location.
        EXPECT_GE(prg.getLocation("color"), 0);
        EXPECT_EQ(log.contains("Unable to get uniform location: not_there"), report) << log.all();
        prg.destroy();
    }
}

TEST_F(GlProgram, CompileErrorsComeBackAsFalseWithTheLogOnRequest) {
    Mirn::Shd frag(Mirn::ShaderType::Fragment);
    frag.source("#version 450\nvoid main() { undeclared = 1; }\n");
    EXPECT_FALSE(frag.compile());
    Mirn::TestUtil::LogCapture log;
    // compile() gives only the result; the info log is written when printError is called, headed
    // by the name passed in.
    frag.printError("broken.frag");
    EXPECT_TRUE(log.contains("broken.frag\\n")) << log.all();
    EXPECT_TRUE(log.contains("undeclared")) << log.all();
    frag.destroy();

    // An empty info log gives the text and a line feed, which the log writes out as "\n".
    Mirn::Shd fine(Mirn::ShaderType::Vertex);
    fine.source(kVert);
    EXPECT_TRUE(fine.compile());
    Mirn::TestUtil::LogCapture log2;
    fine.printError("fine.vert");
    EXPECT_TRUE(log2.contains("fine.vert\\n")) << log2.all();
    fine.destroy();
}

TEST_F(GlProgram, EmptyUploadsDifferInStorage) {
    Mirn::Vbo staticBuffer, streamBuffer;
    // The cast gives the null pointer a type, so that the float version is called.
    staticBuffer.uploadStatic(static_cast<const float*>(nullptr), 0);
    streamBuffer.upload(nullptr, 0);
    GLint size = -1, usage = 0;
    glGetNamedBufferParameteriv(staticBuffer.id(), GL_BUFFER_SIZE, &size);
    EXPECT_EQ(size, 0);
    glGetNamedBufferParameteriv(streamBuffer.id(), GL_BUFFER_USAGE, &usage);
    // A buffer that never got a store reports GL_STATIC_DRAW, the GL default, so GL_STREAM_DRAW
    // shows that the upload reached GL even with no data.
    EXPECT_EQ(usage, GL_STREAM_DRAW);  // a zero-byte store was made
    const float values[4] = {1, 2, 3, 4};
    streamBuffer.upload(values, 4);
    const float two[2] = {7, 8};
    // update overwrites the front of the existing store and keeps the rest: 1, 2, 3, 4 becomes 7,
    // 8, 3, 4.
    streamBuffer.update(two, 2);
    float back[4] = {};
    glGetNamedBufferSubData(streamBuffer.id(), 0, sizeof back, back);
    EXPECT_EQ(back[0], 7);
    EXPECT_EQ(back[1], 8);
    EXPECT_EQ(back[2], 3);
    staticBuffer.destroy();
    streamBuffer.destroy();
}

}  // namespace
