// The video cube with the GPU depth geometry in its provider list: selectable by its type, run
// only while selected, and its depth map pushing the drawn sphere out.

#include "../../config/log_capture.h"
#include "entity/entity_context.h"
#include "entity/panorama/video_cube.h"
#include "gui/imgui_harness.h"
#include "panorama_fixture.h"
#include "processing/geometry/gpu_auto.h"

namespace Mirn {
namespace {

using TestUtil::frame_pictures;
using TestUtil::pictures_of;
using TestUtil::solid_texture;
using TestUtil::StillCapture;
using TestUtil::test_stream;

class GpuAutoCubeTest : public TestUtil::PanoramaRenderTest {};

Config::PanoramaVideoSettings two_streams(GeometryType geometry) {
    Config::PanoramaVideoSettings settings;
    settings.type = Config::PanoramaVideoType::panorama_video_config;
    settings.streams = {test_stream(1), test_stream(2)};
    Config::PanoramaVideoPanoramaVideoConfig& stitched = settings.typeData.panorama_video_config;
    stitched.geometry = geometry;
    // Both cameras at the rig centre looking ahead, r = theta.
    for (int32_t id : {1, 2}) {
        Config::CameraRigSettingsView view;
        view.no = id;
        view.k = {1, 0, 0, 0, 0};
        stitched.camera_rig.views.push_back(view);
    }
    return settings;
}

TEST_F(GpuAutoCubeTest, SelectedByItsTypeAndNamed) {
    TestUtil::LogCapture log;
    Config::PanoramaVideoSettings settings = two_streams(GeometryType::gpu_auto);
    VideoCube cube = VideoCube::create(&engine_, &settings, nullptr, nullptr, false);
    ASSERT_TRUE(cube.isValid());
    EXPECT_EQ(settings.typeData.panorama_video_config.geometry, GeometryType::gpu_auto);
    EXPECT_EQ(log.count("Specified geometry not found, setting to Sphere", "warn"), 0);
    GeometryProvider* provider = cube.getGeometryProvider(1);
    ASSERT_NE(provider, nullptr);
    EXPECT_STREQ(provider->getName().name, "GPU Auto");
    EXPECT_EQ(provider->getName().type, 1);
    EXPECT_STREQ(cube.getGeometryProvider(0)->getName().name, "Sphere");
}

TEST_F(GpuAutoCubeTest, RunsOnlyWhileSelectedAndItsMapPlacesTheSurface) {
    for (GeometryType geometry : {GeometryType::sphere, GeometryType::gpu_auto}) {
        SCOPED_TRACE(int(geometry));
        Config::PanoramaVideoSettings settings = two_streams(geometry);
        VideoCube cube = VideoCube::create(&engine_, &settings, nullptr, nullptr, false);
        StillCapture first(engine_, 1, solid_texture(200, 40, 40));
        StillCapture second(engine_, 2, solid_texture(200, 40, 40));
        const VideoCaptureList captures{&first, &second};
        UpdateContext update;
        cube.update(&update, mat4_identity(), nullptr, &settings, frame_pictures(captures, settings));
        GeometryProvider* provider = cube.getGeometryProvider(1);
        ASSERT_NE(provider, nullptr);
        const Texture depth = provider->getDepthTexture();
        if (geometry == GeometryType::sphere) {
            // Not selected: no GPU work, no map.
            EXPECT_FALSE(depth.valid());
            continue;
        }
        ASSERT_TRUE(depth.valid());
        EXPECT_EQ(depth.width(), 64);
        EXPECT_EQ(depth.height(), 32);
        // Uniform pictures agree equally at every distance, so the nearest candidate (0.8 m)
        // wins ahead; the sphere pushed out to it still shows the cameras' colour.
        Texture map = depth;
        std::vector<float> values(64 * 32);
        map.download(Slice<uint8_t>(reinterpret_cast<uint8_t*>(values.data()), int32_t(values.size() * 4)));
        EXPECT_NEAR(values[16 * 64 + 32], 0.8f, 0.01f);
        target_.bind();
        glViewport(0, 0, kSize, kSize);
        clear();
        DrawContext context;
        context.stereoMode = StereoPass::everyEye;
        cube.draw(&context, mat4_identity(), TestUtil::view_projection_towards(Vec3{0, 0, -1}), &settings, pictures_of(captures, settings));
        const std::vector<uint8_t> p = centre();
        EXPECT_FALSE(isBackground(p));
        EXPECT_GT(p[0], 150);
    }
}

TEST_F(GpuAutoCubeTest, LockCheckBoxFreezesAndReleases) {
    Config::PanoramaVideoSettings settings = two_streams(GeometryType::gpu_auto);
    VideoCube cube = VideoCube::create(&engine_, &settings, nullptr, nullptr, false);
    auto* provider = dynamic_cast<GpuAuto*>(cube.getGeometryProvider(1));
    ASSERT_NE(provider, nullptr);
    TestUtil::ImGuiHarness gui;
    auto body = [&] { provider->drawGui(&settings); };
    gui.frames(2, body);
    const ImGuiID lock =
        TestUtil::ImGuiHarness::idInWindow(TestUtil::ImGuiHarness::kWindowName, {"Lock Auto-Stitch", "##checkbox"});
    gui.activate(lock, body);
    EXPECT_FALSE(provider->running());
    gui.activate(lock, body);
    EXPECT_TRUE(provider->running());
}

TEST_F(GpuAutoCubeTest, SettingsControlsChangeDistancesSpeedAndResolution) {
    Config::PanoramaVideoSettings settings = two_streams(GeometryType::gpu_auto);
    VideoCube cube = VideoCube::create(&engine_, &settings, nullptr, nullptr, false);
    auto* provider = dynamic_cast<GpuAuto*>(cube.getGeometryProvider(1));
    ASSERT_NE(provider, nullptr);
    Config::GpuAutoSettings& gpu = settings.typeData.panorama_video_config.gpu_auto_settings;
    TestUtil::ImGuiHarness gui;
    auto body = [&] { provider->drawExtraGui(&settings); };
    gui.frames(2, body);
    // One row each, 23 pixels apart from the window padding of 8; fields from x = 140.
    auto row = [](int i) { return ImVec2(140 + 117, 8 + 23.0f * float(i) + 9.5f); };

    gui.typeIntoField(row(1), "2", body);
    EXPECT_FLOAT_EQ(gpu.min_distance, 2.0f);
    EXPECT_NEAR(provider->depthDistances().front(), 2.0f, 1e-4);
    gui.typeIntoField(row(2), "40", body);
    EXPECT_FLOAT_EQ(gpu.max_distance, 40.0f);
    EXPECT_NEAR(provider->depthDistances().back(), 40.0f, 1e-3);
    gui.typeIntoField(row(3), "10", body);
    EXPECT_FLOAT_EQ(gpu.speed, 10.0f);
    EXPECT_NEAR(provider->temporalWeight(), 0.909f, 1e-6);
    EXPECT_NEAR(provider->temporalMaxMove(), 0.0955f, 1e-6);

    // "Medium" from the resolution combo: stored, rebuilt, and the lock is gone.
    provider->setRunning(false);
    gui.click(row(0), body);
    ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
    ASSERT_NE(popup, nullptr);
    const int itemScope = 1;  // ImGui 1.86 scopes combo item i by the int i
    gui.activate(ImHashStr("Medium", 0, ImHashData(&itemScope, sizeof itemScope, popup->ID)), body);
    EXPECT_EQ(gpu.quality, Config::GpuAutoQuality::medium);
    EXPECT_EQ(provider->quality().width, 128);
    EXPECT_EQ(provider->depthDistances().size(), 24u);
    EXPECT_TRUE(provider->running());
    // The rebuilt provider took the distances of the settings as they are now.
    EXPECT_NEAR(provider->depthDistances().front(), 2.0f, 1e-4);
}

}  // namespace
}  // namespace Mirn
