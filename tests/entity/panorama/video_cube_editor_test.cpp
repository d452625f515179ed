// The stitched video's editor in real Dear ImGui frames, checked by what the entity then draws:
// the geometry chosen in the stitching section's "Type" combo is the one the cube projects on
// (and the header names it), and a camera's gain typed into "Individual Gain Adjustments"
// changes that camera's colour on screen.

#include <imgui_internal.h>

#include "../../gui/imgui_harness.h"
#include "../../modules/video_capture/drawn_text.h"
#include "entity/entity_context.h"
#include "entity/panorama/panorama_video.h"
#include "entity/panorama/video_cube.h"
#include "gui/gui_parameters.h"
#include "panorama_fixture.h"
#include "processing/geometry/external_geometry.h"

namespace Mirn {
namespace {

using TestUtil::coordinate_texture;
using TestUtil::ImGuiHarness;
using TestUtil::solid_texture;
using TestUtil::StillCapture;
using TestUtil::test_stream;

class VideoCubeEditorTest : public TestUtil::PanoramaRenderTest {
protected:
    void SetUp() override {
        TestUtil::PanoramaRenderTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        set_panorama_video_capture_creator([this](Engine* engine, int32_t streamId, Entity*,
                                                  Config::PanoramaVideoSettings*) -> std::unique_ptr<VideoCaptureBase> {
            return std::make_unique<StillCapture>(*engine, streamId, picture);
        });
    }
    void TearDown() override {
        set_panorama_video_capture_creator(nullptr);
        picture = Texture();
        TestUtil::PanoramaRenderTest::TearDown();
    }

    // A stitched video of one camera, r = theta, at `position` looking along -z.
    Config::EntitySettings record(Vec3 position) {
        Config::EntitySettings e = TestUtil::video_record(Config::PanoramaVideoType::panorama_video_config, {test_stream(1)});
        Config::PanoramaVideoPanoramaVideoConfig& stitched = e.typeData.panorama_video().pv.typeData.panorama_video_config;
        stitched.use_gamma_correction = false;
        stitched.blend_distance = 1.0f;
        stitched.blend_curve = 1.0f;
        Config::CameraRigSettingsView view;
        view.no = 1;
        view.k = {1, 0, 0, 0, 0};
        view.max_theta = 3.0f;
        view.position = position;
        stitched.camera_rig.views.push_back(view);
        return e;
    }

    // One update and one draw of the entity, looking straight ahead; the centre pixel.
    std::vector<uint8_t> drawAhead(PanoramaVideo& video) {
        UpdateContext update;
        Mat4 world = mat4_identity();
        video.doUpdate(&update, &world);
        // Depth estimation draws into targets of its own.
        target_.bind();
        glViewport(0, 0, kSize, kSize);
        clear();
        DrawContext context;
        context.stereoMode = StereoPass::everyEye;
        video.doDraw(&context, mat4_identity(), TestUtil::view_projection_towards(Vec3{0, 0, -1}));
        return centre();
    }

    Texture picture;
};

TEST_F(VideoCubeEditorTest, TheChosenGeometryTypeIsTheOneTheCubeDrawsWith) {
    // The camera sits 1 m right of the viewer: the point straight ahead at distance d shows the
    // camera's picture at u = 0.5 - atan(1 / d) / 2, so each geometry has its own colour there.
    picture = coordinate_texture(64, 64);
    Config::EntitySettings e = record(Vec3{1, 0, 0});
    Config::PanoramaVideoPanoramaVideoConfig& stitched = e.typeData.panorama_video().pv.typeData.panorama_video_config;
    stitched.stitch_distance = 10.0f;
    stitched.gpu_auto_settings.quality = Config::GpuAutoQuality::high;
    Config::ModelGeometryModelSettings wall;
    wall.type = Config::ModelGeometryType::quad;
    wall.position = Vec3{0, 0, -2};
    wall.scale = Vec3{10, 10, 1};
    stitched.model_geometry_settings.models.push_back(wall);
    PanoramaVideo video(&engine_, &e);
    auto* cube = dynamic_cast<VideoCube*>(video.getVideoRenderer());
    ASSERT_NE(cube, nullptr);
    auto u_at = [](double d) { return 0.5 - std::atan(1.0 / d) / 2.0; };

    ImGuiHarness gui;
    GuiParameters parameters;
    auto body = [&] { video.doDrawGuiProperties(&parameters); };
    gui.frame(body);
    gui.activate(ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {"###_stitching_header"}), body);
    gui.frame(body);
    EXPECT_TRUE(TestUtil::drawn("Stitching (Sphere, 10.0 m)")) << TestUtil::all_drawn();
    EXPECT_NEAR(drawAhead(video)[0], 256.0 * u_at(10), 2.5);

    const ImGuiID type = ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {"Type", "##combo"});
    struct Case {
        int index;
        const char* item;
        GeometryType geometry;
        const char* header;
        bool drawn;
        double u;  // < 0: not checked
    } cases[] = {
        {3, "External from Plugin", GeometryType::external, "Stitching (External from Plugin)", false, -1},
        {2, "Model", GeometryType::model, "Stitching (Model)", true, u_at(2)},
        // The depth estimate places the surface somewhere between its distances: drawn, not on
        // the 10 m sphere.
        {1, "GPU Auto", GeometryType::gpu_auto, "Stitching (GPU Auto, High)", true, -1},
        {0, "Sphere", GeometryType::sphere, "Stitching (Sphere, 10.0 m)", true, u_at(10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        gui.chooseComboItem(type, c.index, c.item, body);
        EXPECT_EQ(stitched.geometry, c.geometry);
        EXPECT_EQ(cube->selectedProvider(), c.index);
        gui.frame(body);
        EXPECT_TRUE(TestUtil::drawn(c.header)) << TestUtil::all_drawn();
        const std::vector<uint8_t> p = drawAhead(video);
        ASSERT_EQ(!isBackground(p), c.drawn) << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
        if (c.u >= 0) {
            EXPECT_NEAR(p[0], 256.0 * c.u, 2.5);
        }
        if (c.geometry == GeometryType::gpu_auto) {
            EXPECT_TRUE(cube->getGeometryProvider(1)->getDepthTexture().valid());
            EXPECT_GT(std::abs(p[0] - 256.0 * u_at(10)), 3.0) << int(p[0]);
        }
    }

    // The external geometry draws once a plug-in has handed it triangles: a square 4 m ahead.
    const float s = 20.0f, z = -4.0f;
    const std::vector<float> square = {-s, -s, z, s, -s, z, s, s, z, -s, -s, z, s, s, z, -s, s, z};
    ASSERT_TRUE(set_external_geometry(&video, square.data(), static_cast<int64_t>(square.size())));
    gui.chooseComboItem(type, 3, "External from Plugin", body);
    EXPECT_NEAR(drawAhead(video)[0], 256.0 * u_at(4), 2.5);
}

TEST_F(VideoCubeEditorTest, AGainTypedInTheTreeChangesThatCamerasColour) {
    picture = solid_texture(200, 100, 50);
    Config::EntitySettings e = record(Vec3{});
    Config::PanoramaVideoSettings& pv = e.typeData.panorama_video().pv;
    Config::CameraRigSettingsView& view = pv.typeData.panorama_video_config.camera_rig.views[0];
    PanoramaVideo video(&engine_, &e);
    ASSERT_NE(video.getVideoRenderer(), nullptr);

    ImGuiHarness gui;
    gui.setWindowSize(ImVec2(800, 1000));
    GuiParameters parameters;
    auto body = [&] { video.doDrawGuiProperties(&parameters); };
    gui.frame(body);
    gui.activate(ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {"Color"}), body);
    const ImGuiID tree = ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {"Individual Gain Adjustments"});

    // Basic adjustments off: the greyed text only, no gains to edit.
    gui.frame(body);
    EXPECT_TRUE(TestUtil::drawn("Individual Gain Adjustments"));
    EXPECT_FALSE(TestUtil::drawn("Cam 1 Gains"));
    EXPECT_FALSE(TestUtil::drawn("Reset Gains"));

    pv.basic_color_adjustments = true;
    gui.frame(body);
    gui.activate(tree, body);
    gui.frame(body);
    const auto row = TestUtil::drawn_at("Cam 1 Gains");
    ASSERT_TRUE(row.has_value()) << TestUtil::all_drawn();
    std::vector<uint8_t> p = drawAhead(video);
    EXPECT_NEAR(p[0], 200, 2);
    EXPECT_NEAR(p[1], 100, 2);

    // Unlocked: the first field is red alone.
    ASSERT_FALSE(view.color_gain_drag_lock);
    gui.typeIntoField(ImVec2(160, row->y + 6), "0.5", body);
    EXPECT_FLOAT_EQ(view.color_gain.x, 0.5f);
    EXPECT_FLOAT_EQ(view.color_gain.y, 1.0f);
    p = drawAhead(video);
    EXPECT_NEAR(p[0], 100, 2);
    EXPECT_NEAR(p[1], 100, 2);
    EXPECT_NEAR(p[2], 50, 2);

    // "Reset Gains" gives the camera its picture's colour back.
    gui.activate(ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {"Individual Gain Adjustments", "Reset Gains"}),
                 body);
    EXPECT_FLOAT_EQ(view.color_gain.x, 1.0f);
    p = drawAhead(video);
    EXPECT_NEAR(p[0], 200, 2);

    // Locked: one field scales all three channels together.
    view.color_gain_drag_lock = true;
    gui.frame(body);
    gui.typeIntoField(ImVec2(160, row->y + 6), "0.25", body);
    EXPECT_NEAR(view.color_gain.x, 0.25f, 1e-6);
    EXPECT_NEAR(view.color_gain.y, 0.25f, 1e-6);
    EXPECT_NEAR(view.color_gain.z, 0.25f, 1e-6);
    p = drawAhead(video);
    EXPECT_NEAR(p[0], 50, 2);
    EXPECT_NEAR(p[1], 25, 2);
    EXPECT_NEAR(p[2], 12.5, 2);
}

}  // namespace
}  // namespace Mirn
