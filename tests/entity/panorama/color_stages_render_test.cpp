// The colour look-up table and the matte key in the stitched video cube and the virtual screen,
// drawn on llvmpipe: a table file changes the drawn colour by its contribution, a matte keys out
// the part of the video where its picture is black, and switching either on rebuilds the
// programs once.

#include <cmath>
#include <memory>
#include <string>

#include "entity/entity_context.h"
#include "entity/panorama/lut_file.h"
#include "entity/panorama/video_cube.h"
#include "entity/panorama/virtual_screen.h"
#include "panorama_fixture.h"
#include "scene/entity_register.h"
#include "support/test_support.h"

namespace Mirn {
namespace {

using TestUtil::frame_pictures;
using TestUtil::pictures_of;
using TestUtil::solid_texture;
using TestUtil::StillCapture;
using TestUtil::test_stream;
using TestUtil::view_projection_towards;

// A 2-entry table that inverts every channel: entry (r, g, b) = (1 - r, 1 - g, 1 - b). Sampled
// between its entries it stays exact, so a colour c comes out as 1 - c.
std::string write_inverting_table(const std::string& dir) {
    std::string text = "TITLE \"invert\"\nLUT_3D_SIZE 2\n";
    for (int b = 0; b < 2; ++b) {
        for (int g = 0; g < 2; ++g) {
            for (int r = 0; r < 2; ++r) {
                text += std::to_string(1 - r) + " " + std::to_string(1 - g) + " " + std::to_string(1 - b) + "\n";
            }
        }
    }
    const std::string path = dir + "invert.cube";
    TestUtil::write_text(path, text);
    return path;
}

// One camera at the rig centre looking along -Z, k = (1, 0, ...), no blending across cameras.
Config::PanoramaVideoSettings one_camera_cube() {
    Config::PanoramaVideoSettings settings;
    settings.type = Config::PanoramaVideoType::panorama_video_config;
    Config::PanoramaVideoPanoramaVideoConfig& stitched = settings.typeData.panorama_video_config;
    stitched.use_gamma_correction = false;
    settings.streams.push_back(test_stream(1));
    Config::CameraRigSettingsView view;
    view.no = 1;
    view.k = {1, 0, 0, 0, 0};
    view.max_theta = 3.0f;
    stitched.camera_rig.views.push_back(view);
    return settings;
}

Config::PanoramaVideoSettings one_screen() {
    Config::PanoramaVideoSettings settings;
    settings.type = Config::PanoramaVideoType::flat_video_config;
    settings.streams.push_back(test_stream(1));
    return settings;
}

// An orthographic view of the plane z = 0 with x and y in -2..2.
Mat4 screen_view() {
    Mat4 ortho = mat4_identity();
    ortho[0] = 0.5f;
    ortho[5] = 0.5f;
    ortho[10] = -0.1f;
    return ortho;
}

Vec3 ahead_turned(float longitudeRight) { return Vec3{std::sin(longitudeRight), 0.0f, -std::cos(longitudeRight)}; }

class ColorStagesTest : public TestUtil::PanoramaRenderTest {
protected:
    void SetUp() override {
        PanoramaRenderTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        dir_ = TestUtil::make_temp_dir("color_stages");
    }

    // Update then draw one view of the renderer; the screen is seen face on, the cube from the
    // origin in `direction`.
    template <typename Renderer>
    std::vector<uint8_t> drawn(Renderer& renderer, Config::PanoramaVideoSettings& settings,
                               const VideoCaptureList& captures, Vec3 direction, int32_t px = kSize / 2) {
        clear();
        UpdateContext update;
        renderer.update(&update, mat4_identity(), nullptr, &settings, frame_pictures(captures, settings));
        DrawContext context;
        context.stereoMode = StereoPass::everyEye;
        const Mat4 view = settings.type == Config::PanoramaVideoType::flat_video_config ? screen_view()
                                                                                         : view_projection_towards(direction);
        renderer.draw(&context, mat4_identity(), view, &settings, pictures_of(captures, settings));
        return pixel(px, kSize / 2);
    }

    std::string dir_;
};

// The table stage of a renderer: off, on with full and half contribution, and a missing file
// (no table: the colour passes through). `make` builds the renderer from the settings, `draw`
// returns the centre pixel of one drawing.
template <typename Renderer, typename Make, typename Draw>
void check_table_stage(Config::PanoramaVideoSettings settings, const std::string& tablePath, Make make, Draw draw) {
    struct Case {
        const char* name;
        bool use;
        std::string path;
        float contribution;
        uint8_t r, g, b;
        bool tableLoaded;
    } cases[] = {
        {"off", false, tablePath, 1.0f, 200, 100, 50, false},
        {"inverting, full", true, tablePath, 1.0f, 55, 155, 205, true},
        {"inverting, half", true, tablePath, 0.5f, 128, 128, 128, true},
        {"missing file", true, tablePath + ".gone", 1.0f, 200, 100, 50, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.use_lut = c.use;
        settings.lut = c.path;
        settings.lut_contribution = c.contribution;
        // The table is read when the renderer is made (or chosen in its editor).
        Renderer renderer = make(settings);
        ASSERT_TRUE(renderer.isValid());
        const VideoColorSlots slots = renderer.colorSlots();
        ASSERT_NE(slots.lut, nullptr);
        EXPECT_EQ(*slots.lut != nullptr, c.tableLoaded);
        const std::vector<uint8_t> p = draw(renderer, settings);
        EXPECT_NEAR(p[0], c.r, 2);
        EXPECT_NEAR(p[1], c.g, 2);
        EXPECT_NEAR(p[2], c.b, 2);
    }
}

TEST_F(ColorStagesTest, TableChangesTheStitchedColourByItsContribution) {
    StillCapture capture(engine_, 1, solid_texture(200, 100, 50));
    const VideoCaptureList captures{&capture};
    check_table_stage<VideoCube>(
        one_camera_cube(), write_inverting_table(dir_),
        [&](Config::PanoramaVideoSettings& s) { return VideoCube::create(&engine_, &s, nullptr, nullptr, false); },
        [&](VideoCube& cube, Config::PanoramaVideoSettings& s) { return drawn(cube, s, captures, Vec3{0, 0, -1}); });
}

TEST_F(ColorStagesTest, TableChangesTheScreensColourByItsContribution) {
    StillCapture capture(engine_, 1, solid_texture(200, 100, 50));
    const VideoCaptureList captures{&capture};
    check_table_stage<VirtualScreen>(
        one_screen(), write_inverting_table(dir_),
        [&](Config::PanoramaVideoSettings& s) { return VirtualScreen::create(&engine_, s.streams[0], &s, nullptr, nullptr); },
        [&](VirtualScreen& screen, Config::PanoramaVideoSettings& s) { return drawn(screen, s, captures, Vec3{}); });
}

TEST_F(ColorStagesTest, AChosenTableIsUsedFromTheNextFrame) {
    // The editor loads a chosen file into the slot; the next update rebuilds with the stage.
    Config::PanoramaVideoSettings settings = one_camera_cube();
    settings.use_lut = true;
    StillCapture capture(engine_, 1, solid_texture(200, 100, 50));
    const VideoCaptureList captures{&capture};
    VideoCube cube = VideoCube::create(&engine_, &settings, nullptr, nullptr, false);
    ASSERT_TRUE(cube.isValid());
    std::vector<uint8_t> p = drawn(cube, settings, captures, Vec3{0, 0, -1});
    EXPECT_NEAR(p[0], 200, 2);
    const int32_t builds = cube.programBuilds();
    settings.lut = write_inverting_table(dir_);
    *cube.colorSlots().lut = Lut::fromPath(settings.lut);
    ASSERT_NE(*cube.colorSlots().lut, nullptr);
    p = drawn(cube, settings, captures, Vec3{0, 0, -1});
    EXPECT_NEAR(p[0], 55, 2);
    EXPECT_NEAR(p[1], 155, 2);
    EXPECT_NEAR(p[2], 205, 2);
    EXPECT_EQ(cube.programBuilds(), builds + 3);  // the three stream lists, once
    drawn(cube, settings, captures, Vec3{0, 0, -1});
    EXPECT_EQ(cube.programBuilds(), builds + 3);
}

// The matte of the cube is looked up in the sphere's equirectangular map: u = 0.5 straight
// ahead, growing to the right; a capture's picture is not flipped. The right half of the matte
// is red, so directions to the right of straight ahead stay and those to the left go.
TEST_F(ColorStagesTest, MatteKeysOutPartOfTheStitchedVideo) {
    Config::PanoramaVideoSettings settings = one_camera_cube();
    StillCapture video(engine_, 1, solid_texture(200, 100, 50));
    StillCapture matte(engine_, 7, TestUtil::half_red_texture(64, 32));
    engine_.entityRegister().registerCapture(matte.captureId(), &matte.transfer());
    VideoCube cube = VideoCube::create(&engine_, &settings, nullptr, nullptr, false);
    ASSERT_TRUE(cube.isValid());
    const VideoCaptureList captures{&video};
    const int32_t builds = cube.programBuilds();

    struct Case {
        const char* name;
        Config::MatteKeyType type;
        float longitude;  // radians right of straight ahead
        bool drawn;
    } cases[] = {
        {"no matte, left", Config::MatteKeyType::none, -0.5f, true},
        {"no matte, right", Config::MatteKeyType::none, 0.5f, true},
        {"matte black on the left: keyed out", Config::MatteKeyType::video, -0.5f, false},
        {"matte red on the right: drawn", Config::MatteKeyType::video, 0.5f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.matte_key.matte_type = c.type;
        settings.matte_key.matte_video_uuid = matte.captureId();
        const std::vector<uint8_t> p = drawn(cube, settings, captures, ahead_turned(c.longitude));
        expectColourOrBackground(p, c.drawn, 200, 100, 50);
    }
    // Switched on once: the three programs were built once more.
    EXPECT_EQ(cube.programBuilds(), builds + 3);
    engine_.entityRegister().unregisterCapture(matte.captureId());
}

TEST_F(ColorStagesTest, MatteKeysOutPartOfTheScreen) {
    Config::PanoramaVideoSettings settings = one_screen();
    StillCapture video(engine_, 1, solid_texture(200, 100, 50, 64, 64));
    StillCapture matte(engine_, 7, TestUtil::half_red_texture(64, 32));
    engine_.entityRegister().registerCapture(matte.captureId(), &matte.transfer());
    VirtualScreen screen = VirtualScreen::create(&engine_, settings.streams[0], &settings, nullptr, nullptr);
    ASSERT_TRUE(screen.isValid());
    const VideoCaptureList captures{&video};
    const int32_t builds = screen.programBuilds();

    // The square screen spans x -1..1: pixel columns 17..48. The matte follows the video's
    // coordinate, so the screen's left half goes and its right half stays.
    struct Case {
        const char* name;
        Config::MatteKeyType type;
        int32_t column;
        bool drawn;
    } cases[] = {
        {"no matte, left", Config::MatteKeyType::none, 24, true},
        {"no matte, right", Config::MatteKeyType::none, 40, true},
        {"matte black on the left: keyed out", Config::MatteKeyType::video, 24, false},
        {"matte red on the right: drawn", Config::MatteKeyType::video, 40, true},
        {"no capture of that id: not active", Config::MatteKeyType::video, 24, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.matte_key.matte_type = c.type;
        const bool known = std::string(c.name).find("no capture") == std::string::npos;
        settings.matte_key.matte_video_uuid = known ? matte.captureId() : Uuid();
        const std::vector<uint8_t> p = drawn(screen, settings, captures, Vec3{}, c.column);
        expectColourOrBackground(p, c.drawn, 200, 100, 50);
    }
    // On once and off once (the nil uuid): two rebuilds of the two programs.
    EXPECT_EQ(screen.programBuilds(), builds + 4);
    engine_.entityRegister().unregisterCapture(matte.captureId());
}

}  // namespace
}  // namespace Mirn
