// The matrices of a plug-in entity's draw record, drawn by a real camera: model-view is the view
// matrix times the entity's world matrix and projection the camera's projection alone, so a
// plug-in may use either by itself (a position in view space for lighting, a size in pixels);
// two views in one frame hand the entity each view's own matrices and viewport.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "camera/camera.h"
#include "entity/plugin_entity/plugin_entity.h"
#include "graphics/im_draw/im_draw_context.h"
#include "graphics/texture/image_filter.h"
#include "math/mat4.h"
#include "plugin_fixture.h"
#include "support/gl_test_context.h"

namespace Mirn {
namespace {

// A right-handed perspective looking along -z: 90 degrees vertically, aspect 2, near 0.5, far 100.
Mat4 perspective() {
    Mat4 p;
    const float f = 1.0f, aspect = 2.0f, n = 0.5f, far = 100.0f;
    p.at(0, 0) = f / aspect;
    p.at(1, 1) = f;
    p.at(2, 2) = (far + n) / (n - far);
    p.at(2, 3) = 2 * far * n / (n - far);
    p.at(3, 2) = -1;
    return p;
}

// m x (x, y, z, 1) for a column-major matrix given as 16 floats.
Vec4 apply(const float* m, Vec3 v) {
    Vec4 r;
    r.x = m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12];
    r.y = m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13];
    r.z = m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14];
    r.w = m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15];
    return r;
}

class PluginDrawMatrices : public TestUtil::PluginEngine {
protected:
    void SetUp() override {
        gl_ = std::make_unique<TestUtil::GlTestContext>(320, 160);
        if (!gl_->ok()) GTEST_SKIP() << gl_->error();
        TestUtil::PluginEngine::SetUp();
        imDraw_ = ImDrawContext::createWithFontSize(ImageFilter(), nullptr, 16);
    }
    void TearDown() override {
        imDraw_ = ImDrawContext();
        TestUtil::PluginEngine::TearDown();
        gl_.reset();
    }
    std::unique_ptr<TestUtil::GlTestContext> gl_;
    ImDrawContext imDraw_;
};

TEST_F(PluginDrawMatrices, ModelViewAndProjectionEachHoldWhatTheirNamesSay) {
    TestUtil::place_plugin("test_full", programDir_);
    loadProgramPlugins();
    TestPluginCounters* c = counters("libtest_full.so");
    ASSERT_NE(c, nullptr);
    Entity* entity = addPluginEntity(TEST_FULL_ENTITY);
    ASSERT_NE(entity, nullptr);
    for (int i = 0; i < 3; ++i) frame();  // initialised
    Scene* scene = scenes().getActiveScene();
    ASSERT_NE(scene, nullptr);
    // The entity stands at (1, 2, 0) in the world; the camera at (0, 0, 5) looks along -z.
    entity->setWorldMatrix(mat4_translation(Vec3{1, 2, 0}));

    Camera camera(&engine_);
    camera.setTransform(mat4_translation(Vec3{0, 0, 5}));
    camera.setProjection(perspective());
    const int32_t before = c->draws;
    camera.drawView(imDraw_, *scene, Vec4i{0, 0, 320, 160});
    ASSERT_EQ(c->draws, before + 1);

    // Model-view alone: the entity's origin in the camera's space.
    const Vec4 origin = apply(c->drawModelView, Vec3{0, 0, 0});
    EXPECT_NEAR(origin.x, 1, 1e-5);
    EXPECT_NEAR(origin.y, 2, 1e-5);
    EXPECT_NEAR(origin.z, -5, 1e-5);
    EXPECT_NEAR(origin.w, 1, 1e-6);
    // Projection alone: the camera's, so a view-space point 5 in front lands where the lens puts it.
    const Mat4 p = perspective();
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(c->drawProjection[i], p[i]) << "entry " << i;
    const Vec4 clip = apply(c->drawProjection, Vec3{1, 2, -5});
    EXPECT_NEAR(clip.x / clip.w, 0.1, 1e-5);  // 1 / 5 / aspect 2
    EXPECT_NEAR(clip.y / clip.w, 0.4, 1e-5);  // 2 / 5
    EXPECT_EQ(c->drawViewport[2], 320);
    EXPECT_EQ(c->drawViewport[3], 160);

    // A second view in the same frame, turned half a turn around y and with its own viewport:
    // the record carries that view's matrices.
    Mat4 turned = mat4_translation(Vec3{0, 0, -5});
    turned.at(0, 0) = -1;
    turned.at(2, 2) = -1;
    camera.setTransform(turned);
    camera.drawView(imDraw_, *scene, Vec4i{160, 0, 160, 160});
    ASSERT_EQ(c->draws, before + 2);
    const Vec4 seen = apply(c->drawModelView, Vec3{0, 0, 0});
    EXPECT_NEAR(seen.x, -1, 1e-5);
    EXPECT_NEAR(seen.y, 2, 1e-5);
    EXPECT_NEAR(seen.z, -5, 1e-5);
    EXPECT_EQ(c->drawViewport[0], 160);
    EXPECT_EQ(c->drawViewport[2], 160);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(c->drawProjection[i], p[i]) << "entry " << i;
}

}  // namespace
}  // namespace Mirn
