#include <gtest/gtest.h>

#include <glad/gl.h>

#include <cmath>
#include <vector>

#include "graphics/mesh/cubemap_background.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader_factory.h"
#include "graphics/texture/texture.h"
#include "math/mat4.h"
#include "support/gl_test_context.h"

namespace {

using Mirn::TestUtil::GlTestContext;

// The sky's colour for a view direction of pitch p (radians), without the grain:
// 0.12 + (1.02 v, v, v / 1.02) with v = 0.21 clamp(0.3 p / pi + 0.5 + 0.4 (1 - |p / pi|)^20).
std::vector<double> sky(double p) {
    const double pi = 3.14159265358979;
    double v = 0.3 * p / pi + 0.5 + 0.4 * std::pow(1 - std::fabs(p / pi), 20);
    v = 0.21 * std::fmin(std::fmax(v, 0.0), 1.0);
    return {(0.12 + 1.02 * v) * 255, (0.12 + v) * 255, (0.12 + v / 1.02) * 255};
}

class CubemapBackgroundTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gl.ok()) << gl.error();
        shaders = Mirn::ShaderFactory::create();
        meshes = Mirn::MeshFactory::create();
        background = Mirn::CubemapBackground::create();
        background.initRenderThread(shaders, meshes);
        glViewport(0, 0, 32, 32);
    }

    // The centre texel of GL cube face index 0..5 (+X, -X, +Y, -Y, +Z, -Z).
    std::vector<uint8_t> faceCentre(int face) {
        std::vector<uint8_t> px(4);
        glGetTextureSubImage(background.cubeMap().id(), 0, 512, 512, face, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4,
                             px.data());
        return px;
    }

    GlTestContext gl{32, 32};
    Mirn::ShaderFactory shaders;
    Mirn::MeshFactory meshes;
    Mirn::CubemapBackground background;
};

TEST_F(CubemapBackgroundTest, FaceMatricesCarryTheQuadCentreToEachFace) {
    const Mirn::Vec3 expected[6] = {{0, 1, 0}, {0, -1, 0}, {-1, 0, 0}, {1, 0, 0}, {0, 0, -1}, {0, 0, 1}};
    for (int face = 1; face <= 6; ++face) {
        SCOPED_TRACE(face);
        const Mirn::Vec3 c = Mirn::mat4_transform_point(Mirn::cubemap_face_matrix(face), {0, 0, 0});
        EXPECT_NEAR(c.x, expected[face - 1].x, 1e-6f);
        EXPECT_NEAR(c.y, expected[face - 1].y, 1e-6f);
        EXPECT_NEAR(c.z, expected[face - 1].z, 1e-6f);
    }
}

TEST_F(CubemapBackgroundTest, SkyIsBrightestAtTheHorizonAndLighterUpThanDown) {
    ASSERT_TRUE(background.cubeMap().valid());
    // The cube shader samples (x, -y, -z): world up is looked up on the -Y face, down on +Y.
    struct Case {
        const char* what;
        int face;
        double pitch;
    };
    for (const Case& c : {Case{"up", 3, 1.5707963}, Case{"down", 2, -1.5707963}, Case{"+x", 0, 0}, Case{"-x", 1, 0},
                          Case{"+z", 4, 0}, Case{"-z", 5, 0}}) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> px = faceCentre(c.face);
        const std::vector<double> want = sky(c.pitch);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(px[static_cast<size_t>(i)], want[static_cast<size_t>(i)], 2.0);
        EXPECT_EQ(px[3], 255) << "every face is written; none keeps the clear colour";
    }
    EXPECT_GT(faceCentre(0)[1], faceCentre(3)[1]);
    EXPECT_GT(faceCentre(3)[1], faceCentre(2)[1]);
}

TEST_F(CubemapBackgroundTest, ObjectsDrawnAfterwardsAlwaysShow) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_GREATER);
    glClearDepth(0.0);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    Mirn::Mat4 scale = Mirn::mat4_identity();
    scale[0] = scale[5] = scale[10] = 0.5f;  // the cube's faces well inside the clip volume
    Mirn::draw_cubemap_background(background, scale);
    const std::vector<uint8_t> sky_px = GlTestContext::readPixels(16, 16, 1, 1);
    EXPECT_EQ(sky_px[3], 255);
    GLboolean depth_write = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_write);
    EXPECT_EQ(depth_write, GL_TRUE);

    // A small quad at the far end of the depth range still covers the sky.
    Mirn::Shader lines = shaders.instanceVertFrag("lines");
    Mirn::Mat4 far = Mirn::mat4_identity();
    far[0] = far[5] = 0.25f;
    far[14] = -0.99f;
    lines.setMat4("mvp", far);
    lines.setVec4("color", {1, 0, 1, 1});
    meshes.instanceVert("quad").draw(lines);
    EXPECT_EQ(GlTestContext::readPixels(16, 16, 1, 1), (std::vector<uint8_t>{255, 0, 255, 255}));
    glDisable(GL_DEPTH_TEST);
}

}  // namespace
