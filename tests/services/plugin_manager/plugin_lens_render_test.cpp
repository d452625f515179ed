// A plug-in changes a stitched video's lens through the calibration host functions and the
// rendered picture follows: a stitched video in an engine with the plug-in host shows a camera
// whose picture encodes its own texture coordinates, the camera of the view looks 0.3 rad to the
// right of the camera's axis, and the centre pixel tells where the video cube sampled. With
// r(theta) = k0 theta (in half picture heights) the sample sits at u = 0.5 + k0 * 0.3 / 2: 0.65
// before the plug-in's change (k0 = 1) and 0.8 after it (k0 = 2). The plug-in's own ray query
// (scene request 27) finds the same places before and after its change.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "entity/entity_context.h"
#include "entity/panorama/panorama_video.h"
#include "generated_settings/camera_rig_settings.h"
#include "plugin_fixture.h"
#include "plugin_options.h"
#include "tests/entity/panorama/panorama_fixture.h"

namespace Mirn {
namespace {

using TestUtil::int_option;
using TestUtil::text_option;

class PluginLensRender : public TestUtil::PluginEngine {
protected:
    static constexpr int32_t kSize = 65;  // odd: the centre pixel lies on the view axis

    void SetUp() override {
        gl_ = std::make_unique<TestUtil::GlTestContext>(kSize, kSize);
        if (!gl_->ok()) GTEST_SKIP() << gl_->error();
        // The stitched video's one camera: a still picture of its own coordinates.
        set_panorama_video_capture_creator([](Engine* engine, int32_t streamId, Entity*, Config::PanoramaVideoSettings*) {
            return std::unique_ptr<VideoCaptureBase>(
                std::make_unique<TestUtil::StillCapture>(*engine, streamId, TestUtil::coordinate_texture(64, 64)));
        });
        TestUtil::PluginEngine::SetUp();
        color_ = Texture::create({kSize, kSize}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Nearest,
                                 TextureWrap::ClampToEdge);
        target_ = Target::fromTexture(color_, CubeFace::None, TextureFormat::DepthStencil);
    }
    void TearDown() override {
        target_ = Target();
        color_ = Texture();
        TestUtil::PluginEngine::TearDown();
        set_panorama_video_capture_creator({});
        gl_.reset();
    }
    void configure(EngineConfig& config) override {
        config.services.meshFactory = config.services.shaderFactory = true;
        config.placeholderTextures = true;
    }
    TestHostTableReport* report() { return tableReport("libtest_stream_tables.so"); }
    // The red channel (256 u of the sample) at the centre after drawing the video towards
    // `direction`.
    int centreRed(Entity& video, Vec3 direction) {
        target_.bind();
        glViewport(0, 0, kSize, kSize);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        DrawContext context;
        context.stereoMode = StereoPass::everyEye;
        video.drawRecursive(&context, mat4_identity(), TestUtil::view_projection_towards(direction));
        glFinish();
        uint8_t pixel[4] = {0, 0, 0, 0};
        glReadPixels(kSize / 2, kSize / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        return pixel[0];
    }

    std::unique_ptr<TestUtil::GlTestContext> gl_;
    Texture color_;
    Target target_;
};

TEST_F(PluginLensRender, APluginsLensChangeMovesTheSampledPoint) {
    TestUtil::place_plugin("test_stream_tables", programDir_);
    loadProgramPlugins();
    Entity* plug = addPluginEntity(TEST_STREAM_TABLES_ENTITY, "tables", {text_option("lens", "Lens")});
    ASSERT_NE(plug, nullptr);

    Config::EntitySettings lens = TestUtil::video_record(Config::PanoramaVideoType::panorama_video_config,
                                                         {TestUtil::test_stream(1)});
    lens.id = "Lens";
    Config::PanoramaVideoPanoramaVideoConfig& stitched = lens.typeData.panorama_video().pv.typeData.panorama_video_config;
    stitched.use_gamma_correction = false;
    Config::CameraRigSettingsView view;
    view.no = 1;
    view.k = {1, 0, 0, 0, 0};
    view.max_theta = 3.0f;
    stitched.camera_rig.views = {view};
    Entity* root = scenes().getActiveScene()->getRootEntity();
    root->addChildWithSettings(instantiate_entity(&engine_, &lens, engine_.appKind()), std::move(lens));
    Entity* video = root->getChildren().back().get();
    TestHostTableReport* r = report();
    ASSERT_NE(r, nullptr);

    // 0.3 rad to the right of the camera's axis (-z).
    const Vec3 right{std::sin(0.3f), 0.0f, -std::cos(0.3f)};
    frame();
    frame();
    EXPECT_NEAR(centreRed(*video, right), 256.0 * 0.65, 3.0);

    // The plug-in doubles the first lens coefficient: the same direction lands twice as far out.
    plug->getSettings()->typeData.plugin_entity().options.push_back(int_option("lens_k0_percent", 200));
    for (int i = 0; i < 10 && (r->tablesDone & 2048) == 0; ++i) frame();
    ASSERT_EQ(r->tablesDone & 2048, 2048);
    EXPECT_EQ(r->failures, 0);
    frame();
    EXPECT_NEAR(centreRed(*video, right), 256.0 * 0.8, 3.0);
    EXPECT_NEAR(centreRed(*video, Vec3{0, 0, -1}), 128.0, 3.0);  // the axis stays put
}

}  // namespace
}  // namespace Mirn
