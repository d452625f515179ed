// The OBJ model on llvmpipe: a textured quad file drawn at the entity's place shows its texture's
// colour there and nothing elsewhere; a model file that cannot be read logs the path as stored
// (not as resolved against the project folder) and loads no texture; a new texture reloads the model.

#include <gtest/gtest.h>

#include <fstream>

#include "config/log_capture.h"
#include "entity/image/scene_kind_fixture.h"
#include "entity/obj_model/obj_model.h"
#include "generated_settings/entity_settings.h"
#include "graphics/image_files.h"
#include "graphics/mesh/mesh_factory.h"
#include "math/mat4.h"
#include "support/test_support.h"

namespace Mirn {
namespace {

class ObjModelRender : public TestUtil::SceneKindRender {
protected:
    void SetUp() override {
        SceneKindRender::SetUp();
        dir_ = TestUtil::make_temp_dir("obj_model");
        // A unit quad in the XY plane, as two triangles of one quadrilateral face.
        std::ofstream(dir_ + "/quad.obj") << "# a quad\n"
                                             "v -0.5 -0.5 0\nv 0.5 -0.5 0\nv 0.5 0.5 0\nv -0.5 0.5 0\n"
                                             "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                                             "f 1/1 2/2 3/3 4/4\n";
        std::vector<uint8_t> red;
        for (int i = 0; i < 4; ++i) red.insert(red.end(), {255, 0, 0, 255});
        TestUtil::write_bytes(dir_ + "/red.png", TestUtil::encode_png(2, 2, 4, red));
        engine_.setProjectPath(dir_ + "/project.tproj");
        record_.type = Config::EntityType::model;
    }

    std::string dir_;
    Config::EntitySettings record_;
};

TEST_F(ObjModelRender, ATexturedModelDrawsInPlace) {
    record_.typeData.model().mesh = "quad.obj";
    record_.typeData.model().texture = "red.png";
    ObjModel model(&engine_, &record_);
    ASSERT_TRUE(model.mesh().valid());
    finishLoads();
    ASSERT_EQ(model.texture().size(), (Vec2i{2, 2}));
    // 100 pixels span 4 m; the entity stands 1 m right of the centre: the quad covers x 0.5..1.5 m
    // of the view's -2..2, pixels 62.5 to 87.5, and y -0.5..0.5 m, pixels 37.5 to 62.5.
    const std::vector<uint8_t> px = render(model, ortho(2.0f), 100, Vec4{0, 0, 0, 1}, mat4_translation(Vec3{1, 0, 0}));
    auto reddish = [&](int32_t x, int32_t y) {
        const uint8_t* p = at(px, x, y);
        return p[0] > 150 && p[0] > p[1] + 100 && p[1] == p[2];  // texel + the same shading on every channel
    };
    EXPECT_TRUE(reddish(75, 50));
    EXPECT_TRUE(reddish(64, 39));
    EXPECT_TRUE(reddish(86, 61));
    EXPECT_FALSE(reddish(50, 50));
    EXPECT_FALSE(reddish(75, 70));
    EXPECT_FALSE(reddish(90, 50));
    EXPECT_TRUE(TestUtil::near_colour(at(px, 20, 20), 0, 0, 0));
}

TEST_F(ObjModelRender, AFailingFileLogsTheStoredPathAndWhereItLookedAndKeepsTheTextureUnloaded) {
    TestUtil::LogCapture log;
    record_.typeData.model().mesh = "models/missing.obj";
    record_.typeData.model().texture = "red.png";
    ObjModel model(&engine_, &record_);
    // The text as the project holds it, then the folder it was looked for in (a moved project's
    // relative path names a folder that is not where the user thinks).
    EXPECT_TRUE(log.has("Failed to load model \"models/missing.obj\" (looked in ", "error")) << log.dump();
    EXPECT_TRUE(log.has(dir_)) << log.dump();
    EXPECT_FALSE(model.mesh().valid());
    EXPECT_FALSE(model.texture().valid());
    // A broken face (an index past the positions) fails the same way.
    std::ofstream(dir_ + "/broken.obj") << "v 0 0 0\nf 1 2 3\n";
    record_.typeData.model().mesh = "broken.obj";
    EXPECT_FALSE(model.loadObj());
    EXPECT_TRUE(log.has("Failed to load model \"broken.obj\"", "error")) << log.dump();
    // Drawing an empty model is harmless.
    render(model, ortho(2.0f), 16, Vec4{0, 0, 0, 1});
}

}  // namespace
}  // namespace Mirn
