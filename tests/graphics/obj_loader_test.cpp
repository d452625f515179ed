/*
 * Writes small OBJ texts to disk, loads them through `instance_obj` and checks the outcome on both
 * sides: vertex data read back from the GL buffers, and the optional CPU triangle list. A load has
 * three outcomes here: true with a valid mesh, true with the mesh left invalid because there was
 * nothing to draw, and false with a logged parse error. The fixture supplies the GL context that
 * the uploads and the read-back depend on.
 */
#include <gtest/gtest.h>

#include <glad/gl.h>

#include <string>
#include <vector>

#include "graphics/mesh/obj_loader.h"
#include "support/gl_test_context.h"
#include "support/test_support.h"
#include "utils/log_capture.h"

namespace {

using Mirn::Triangle;
using Mirn::Vec3;

std::vector<float> buffer_floats(uint32_t buffer) {
    GLint size = 0;
    glGetNamedBufferParameteriv(buffer, GL_BUFFER_SIZE, &size);
    // The size comes back in bytes, so 36 bytes give 9 floats, or three xyz positions.
    std::vector<float> out(static_cast<size_t>(size) / 4);
    if (size > 0) glGetNamedBufferSubData(buffer, 0, size, out.data());
    return out;
}

class ObjLoader : public testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no GL call runs without a
    // working context.
    void SetUp() override { ASSERT_TRUE(gl.ok()) << gl.error(); }

    std::string file(const std::string& text) {
        const std::string path = Mirn::TestUtil::make_temp_dir("obj") + "/model.obj";
        Mirn::TestUtil::write_text(path, text);
        return path;
    }

    // As a fixture member it outlives the meshes local to each test body, which are destroyed
    // while the context still exists.
    Mirn::TestUtil::GlTestContext gl{16, 16};
};

TEST_F(ObjLoader, PositionsOnly) {
    Mirn::Mesh mesh;
    std::vector<Triangle> triangles;
    ASSERT_TRUE(Mirn::instance_obj(file("v 1 2 3\nv 4 5 6\nv 7 8 9\nf 1 2 3\n"), mesh, &triangles));
    ASSERT_TRUE(mesh.valid());
    EXPECT_EQ(mesh.handle()->vertexCount(), 3);
    EXPECT_EQ(mesh.handle()->bufferIds().size(), 1u);  // no texture coordinates
    EXPECT_EQ(buffer_floats(mesh.handle()->bufferIds()[0]), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    ASSERT_EQ(triangles.size(), 1u);
    EXPECT_EQ(triangles[0].p2, (Vec3{7, 8, 9}));
}

TEST_F(ObjLoader, TexturedFacesAndMixedFaces) {
    Mirn::Mesh mesh;
    ASSERT_TRUE(Mirn::instance_obj(
        file("v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\nf 3 2 1\n"), mesh, nullptr));
    ASSERT_EQ(mesh.handle()->bufferIds().size(), 2u);
    // Two floats for each of six vertices: the first face supplies 0 0, 1 0, 0 1, and the face
    // without texture indices is padded with zeros so both buffers stay the same length in
    // vertices.
    EXPECT_EQ(buffer_floats(mesh.handle()->bufferIds()[1]), (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0}));

    // Normal indices only: no texture coordinates for that face.
    Mirn::Mesh normals_only;
    ASSERT_TRUE(Mirn::instance_obj(file("v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2//1 3//1\n"), normals_only, nullptr));
    EXPECT_EQ(normals_only.handle()->bufferIds().size(), 1u);
}

TEST_F(ObjLoader, QuadsSplitAndLargerFacesAreDropped) {
    Mirn::Mesh mesh;
    std::vector<Triangle> triangles;
    // Only the four-cornered face yields geometry; the five- and two-cornered ones are skipped
    // without failing the load.
    ASSERT_TRUE(Mirn::instance_obj(
        file("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 5 5 5\nf 1 2 3 4\nf 1 2 3 4 5\nf 1 2\n"), mesh, &triangles));
    ASSERT_EQ(triangles.size(), 2u);  // (1, 2, 3) and (3, 4, 1)
    EXPECT_EQ(triangles[1].p0, (Vec3{1, 1, 0}));
    EXPECT_EQ(triangles[1].p1, (Vec3{0, 1, 0}));
    EXPECT_EQ(triangles[1].p2, (Vec3{0, 0, 0}));
    EXPECT_EQ(mesh.handle()->vertexCount(), 6);
}

TEST_F(ObjLoader, MalformedVertexLinesBecomeZeroButKeepIndices) {
    struct Case {
        const char* line;
        Vec3 expected;
    };
    // A rejected line must still occupy index 1. If it were dropped, `f 1 2 3` would shift and p1
    // would no longer be 4 5 6.
    for (const Case& c : {Case{"v 1 2 3 1", {0, 0, 0}}, Case{"v  1 2 3", {1, 2, 3}}, Case{"v 1  2 3", {1, 2, 3}},
                          Case{"v a b c", {0, 0, 0}}, Case{"v 1 2", {0, 0, 0}}}) {
        SCOPED_TRACE(c.line);
        Mirn::Mesh mesh;
        std::vector<Triangle> triangles;
        ASSERT_TRUE(Mirn::instance_obj(file(std::string(c.line) + "\nv 4 5 6\nv 7 8 9\nf 1 2 3\n"), mesh, &triangles));
        ASSERT_EQ(triangles.size(), 1u);
        EXPECT_EQ(triangles[0].p0, c.expected);
        EXPECT_EQ(triangles[0].p1, (Vec3{4, 5, 6}));
    }
}

TEST_F(ObjLoader, BadIndicesFailWithoutTouchingTheMesh) {
    struct Case {
        const char* what;
        const char* text;
        bool ok;
    };
    // The last two cases differ only in the `g` line. Vertex 5 is defined after the face that uses
    // it, which is accepted as long as no group line comes between them.
    for (const Case& c : {Case{"negative", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -1 -2 -3\n", false},
                          Case{"zero", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n", false},
                          Case{"texture out of range", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2/2 3/3\n", false},
                          Case{"ahead of a group line", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 5\ng next\nv 2 2 2\n", false},
                          Case{"ahead without a group line", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 5\nv 2 2 2\n", true}}) {
        SCOPED_TRACE(c.what);
        Mirn::Mesh mesh;
        Mirn::TestUtil::LogCapture log;
        EXPECT_EQ(Mirn::instance_obj(file(c.text), mesh, nullptr), c.ok);
        EXPECT_EQ(log.contains("Error parsing obj file"), !c.ok) << log.all();
        if (!c.ok) {
            EXPECT_FALSE(mesh.valid());
        }
    }
}

TEST_F(ObjLoader, GroupsEndUpInOneMeshAndNothingIsNoError) {
    Mirn::Mesh mesh;
    // Vertex numbering runs on across groups: the face after the bare `g` still uses vertices 1 to
    // 3, and two triangles make 6 vertices.
    ASSERT_TRUE(Mirn::instance_obj(
        file("# comment\r\no thing\nv 0 0 0\nv 1 0 0\nv 0 1 0\ng a\nf 1 2 3\ng\nf 3 2 1\ns off\nusemtl x\n"), mesh,
        nullptr));
    EXPECT_EQ(mesh.handle()->vertexCount(), 6);

    Mirn::Mesh untouched;
    ASSERT_TRUE(Mirn::instance_obj(file("v 0 0 0\nv 1 0 0\n"), untouched, nullptr));
    EXPECT_FALSE(untouched.valid());
    // A file that can't be opened counts as nothing to load, so callers must check `valid()` as
    // well as the return value.
    ASSERT_TRUE(Mirn::instance_obj("/nonexistent/model.obj", untouched, nullptr));
    EXPECT_FALSE(untouched.valid());
}

}  // namespace
