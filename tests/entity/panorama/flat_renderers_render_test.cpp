// The equirectangular video, the virtual screen and the border drawn on llvmpipe: which pixel
// of the picture a direction or a screen position shows, stereo halves, placement ids of a
// video that passes its own ids on, and the border's band.

#include <cmath>

#include "entity/entity_context.h"
#include "entity/panorama/border.h"
#include "entity/panorama/equirectangular_video.h"
#include "entity/panorama/video_color.h"
#include "entity/panorama/virtual_screen.h"
#include "generated_settings/project_settings.h"
#include "panorama_fixture.h"

namespace Mirn {
namespace {

using TestUtil::frame_pictures;
using TestUtil::pictures_of;
using TestUtil::coordinate_texture;
using TestUtil::solid_texture;
using TestUtil::StillCapture;
using TestUtil::test_stream;
using TestUtil::view_projection_towards;

// Most tests here follow one path: settings with one stream, a still capture with the same stream
// id, a renderer created from both, then clear, draw and read pixels back. The coordinate pictures
// carry u in red and v in green, so a colour read back tells which point of the picture was
// sampled.
class FlatRenderersTest : public TestUtil::PanoramaRenderTest {
protected:
    // The stream gets id 1, and the captures in these tests are made with id 1 too, which is how a
    // picture is matched to its stream.
    Config::PanoramaVideoSettings settingsOf(Config::PanoramaVideoType type) {
        Config::PanoramaVideoSettings settings;
        settings.type = type;
        settings.streams.push_back(test_stream(1));
        return settings;
    }
};

// Gives a unit vector: (0, 0) is straight ahead, (0, 0, -1), and a longitude of pi/2 is +x. For 60
// degrees right and 30 down it is about (0.75, -0.5, -0.43).
Vec3 direction_from(float longitudeRight, float latitude) {
    return Vec3{std::cos(latitude) * std::sin(longitudeRight), std::sin(latitude),
                -std::cos(latitude) * std::cos(longitudeRight)};
}

// The full projection is checked as u = 0.5 + longitude / 2pi and v = 0.5 - latitude / pi. The 180
// one spreads half the longitudes over the whole width, u = 0.5 + longitude / pi, so 45 degrees
// right gives 0.75 there but would give 0.625 in the full one.
TEST_F(FlatRenderersTest, EquirectangularMapsLongitudeAndLatitudeToThePicture) {
    Config::PanoramaVideoSettings settings = settingsOf(Config::PanoramaVideoType::equirectangular_video_config);
    StillCapture capture(engine_, 1, coordinate_texture(128, 64));
    EquirectangularVideo video = EquirectangularVideo::create(&engine_, settings.streams[0], &settings, nullptr, nullptr);
    ASSERT_TRUE(video.isValid());
    EXPECT_EQ(video.getRendererType(), Config::PanoramaVideoType::equirectangular_video_config);
    const VideoCaptureList captures{&capture};

    // For a direction that is not drawn, u and v are placeholders: the loop skips the colour
    // checks.
    struct Case {
        const char* name;
        Config::EquirectangularVideoProjection projection;
        float longitude, latitude;  // radians, longitude to the right of -z
        bool drawn;
        float u, v;                 // v = 0 straight up
    } cases[] = {
        {"ahead", Config::EquirectangularVideoProjection::equirect360, 0, 0, true, 0.5f, 0.5f},
        {"towards +x", Config::EquirectangularVideoProjection::equirect360, float(M_PI / 2), 0, true, 0.75f, 0.5f},
        {"towards -x", Config::EquirectangularVideoProjection::equirect360, float(-M_PI / 2), 0, true, 0.25f, 0.5f},
        {"45 degrees up", Config::EquirectangularVideoProjection::equirect360, 0, float(M_PI / 4), true, 0.5f, 0.25f},
        {"30 degrees down, 60 right", Config::EquirectangularVideoProjection::equirect360, float(M_PI / 3),
         float(-M_PI / 6), true, 0.5f + 1.0f / 6.0f, 2.0f / 3.0f},
        {"180: ahead", Config::EquirectangularVideoProjection::equirect180, 0, 0, true, 0.5f, 0.5f},
        {"180: 45 degrees right", Config::EquirectangularVideoProjection::equirect180, float(M_PI / 4), 0, true, 0.75f,
         0.5f},
        {"180: behind is not drawn", Config::EquirectangularVideoProjection::equirect180, float(M_PI), 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.typeData.equirectangular_video_config.projection = c.projection;
        clear();
        UpdateContext update;
        video.update(&update, mat4_identity(), nullptr, &settings, frame_pictures(captures, settings));
        DrawContext context;
        context.stereoMode = StereoPass::everyEye;
        video.draw(&context, mat4_identity(), view_projection_towards(direction_from(c.longitude, c.latitude)),
                   &settings, pictures_of(captures, settings));
        const std::vector<uint8_t> p = centre();
        // Fatal on purpose: with the wrong visibility the colour checks below would compare a
        // background pixel with picture coordinates.
        ASSERT_EQ(!isBackground(p), c.drawn);
        if (!c.drawn) continue;
        // Red is u and green is v on a 0 to 255 scale, so u = 0.75 should read close to 192.
        EXPECT_NEAR(p[0], 256.0 * c.u, 2.5);
        EXPECT_NEAR(p[1], 256.0 * c.v, 2.5);
    }
    EXPECT_GE(capture.transfer().updates, 1);
}

// The crop holds the fractions cut from the left, right, top and bottom, in that order. A given
// eye picks its half directly; StereoEye::both falls back to mono_use_eye, so the right half
// remains after cutting 0.5 from the left. In mono mode nothing is cut, whatever the eye.
TEST_F(FlatRenderersTest, EquirectangularStereoCrops) {
    Config::PanoramaVideoEquirectangularVideoConfig config;
    config.video_stereo_mode = VideoStereoMode::up_down;
    Vec4 c = equirectangular_stereo_crop(config, StereoEye::left);
    EXPECT_EQ(c, (Vec4{0, 0, 0, 0.5f}));  // the left eye is the upper half: the lower half cropped
    c = equirectangular_stereo_crop(config, StereoEye::right);
    EXPECT_EQ(c, (Vec4{0, 0, 0.5f, 0}));
    config.video_stereo_mode = VideoStereoMode::left_right;
    config.mono_use_eye = VideoMonoUseEye::right;
    EXPECT_EQ(equirectangular_stereo_crop(config, StereoEye::both), (Vec4{0.5f, 0, 0, 0}));
    config.video_stereo_mode = VideoStereoMode::mono;
    EXPECT_EQ(equirectangular_stereo_crop(config, StereoEye::left), (Vec4{}));
}

// Rebuilds are counted relative to the number after creation, so the test does not depend on how
// many programs creation builds. An update with unchanged settings must add none, and the second
// of the two updates after the grayscale switch shows that the change is remembered: a rebuild on
// every update would give 4 instead of 2.
TEST_F(FlatRenderersTest, EquirectangularSwitchChangeRebuildsOnce) {
    Config::PanoramaVideoSettings settings = settingsOf(Config::PanoramaVideoType::equirectangular_video_config);
    StillCapture capture(engine_, 1, solid_texture(200, 100, 50));
    EquirectangularVideo video = EquirectangularVideo::create(&engine_, settings.streams[0], &settings, nullptr, nullptr);
    const int32_t built = video.programBuilds();
    UpdateContext update;
    video.update(&update, mat4_identity(), nullptr, &settings, frame_pictures({&capture}, settings));
    EXPECT_EQ(video.programBuilds(), built);
    settings.grayscale = true;
    video.update(&update, mat4_identity(), nullptr, &settings, frame_pictures({&capture}, settings));
    video.update(&update, mat4_identity(), nullptr, &settings, frame_pictures({&capture}, settings));
    EXPECT_EQ(video.programBuilds(), built + 2);  // both programs, once
    // Changing only the projection rebuilds nothing.
    settings.typeData.equirectangular_video_config.projection = Config::EquirectangularVideoProjection::cubemap3x2;
    // The projection therefore has to take effect without new programs, and the draw below uses
    // the cube map with the programs built for grayscale.
    video.update(&update, mat4_identity(), nullptr, &settings, frame_pictures({&capture}, settings));
    EXPECT_EQ(video.programBuilds(), built + 2);
    // Grayscale on the cube map: (0.2126 * 200 + 0.7152 * 100 + 0.0722 * 50) / 255 at alpha 1.
    clear();
    DrawContext context;
    video.draw(&context, mat4_identity(), view_projection_towards(Vec3{0, 0, -1}), &settings, pictures_of({&capture}, settings));
    // The sum is 42.52 + 71.52 + 3.61 = 117.65. Red and blue are 200 and 50 in the source, so
    // finding the same value in both shows that the channels were really merged.
    const double gray = 0.2126 * 200 + 0.7152 * 100 + 0.0722 * 50;
    EXPECT_NEAR(centre()[0], gray, 2.0);
    EXPECT_NEAR(centre()[2], gray, 2.0);
}

// The picture is a grid of three columns and two rows, and looking along an axis hits the centre
// of a face, so u = (column + 0.5) / 3 and v = (row + 0.5) / 2. Straight ahead is column 1, row 1:
// u = 0.5 and v = 0.75, read as about 128 and 192. No update is needed first, since the projection
// is set before the video is created.
TEST_F(FlatRenderersTest, CubemapFacesComeFromTheirCells) {
    Config::PanoramaVideoSettings settings = settingsOf(Config::PanoramaVideoType::equirectangular_video_config);
    settings.typeData.equirectangular_video_config.projection = Config::EquirectangularVideoProjection::cubemap3x2;
    StillCapture capture(engine_, 1, coordinate_texture(192, 128));
    EquirectangularVideo video = EquirectangularVideo::create(&engine_, settings.streams[0], &settings, nullptr, nullptr);
    struct Case {
        const char* name;
        Vec3 direction;
        float u, v;  // the face centre's cell centre
    } cases[] = {
        {"+x", Vec3{1, 0, 0}, 0.5f / 3, 0.25f},
        {"-x", Vec3{-1, 0, 0}, 1.5f / 3, 0.25f},
        {"-z (ahead)", Vec3{0, 0, -1}, 1.5f / 3, 0.75f},
        {"+z", Vec3{0, 0, 1}, 2.5f / 3, 0.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        DrawContext context;
        video.draw(&context, mat4_identity(), view_projection_towards(c.direction), &settings, pictures_of({&capture}, settings));
        const std::vector<uint8_t> p = centre();
        EXPECT_NEAR(p[0], 256.0 * c.u, 3.0);
        EXPECT_NEAR(p[1], 256.0 * c.v, 3.0);
    }
}

// The 64 x 32 picture makes the screen twice as wide as it is high, with the height fixed at 2
// units. A wrong aspect would shift the sample at column 8 or let row 60 hit the screen.
TEST_F(FlatRenderersTest, ScreenShowsThePictureWithItsAspect) {
    Config::PanoramaVideoSettings settings = settingsOf(Config::PanoramaVideoType::flat_video_config);
    StillCapture capture(engine_, 1, coordinate_texture(64, 32));
    VirtualScreen screen = VirtualScreen::create(&engine_, settings.streams[0], &settings, nullptr, nullptr);
    ASSERT_TRUE(screen.isValid());
    EXPECT_TRUE(screen.usesPostRotation());
    // An orthographic view of the plane z = 0, x and y in -2..2: the 2:1 screen spans x -2..2,
    // y -1..1.
    Mat4 ortho = mat4_identity();
    // A scale of 0.5 maps -2..2 onto the clip range -1..1.
    ortho[0] = 0.5f;
    ortho[5] = 0.5f;
    ortho[10] = -0.1f;
    DrawContext context;
    clear();
    screen.draw(&context, mat4_identity(), ortho, &settings, pictures_of({&capture}, settings));
    // Pixel centres map to x = (i + 0.5) / 65 * 4 - 2; the top edge shows v = 0.
    auto expectSample = [&](int32_t px, int32_t py, float u, float v) {
        SCOPED_TRACE(testing::Message() << px << "," << py);
        const std::vector<uint8_t> p = pixel(px, py);
        EXPECT_NEAR(p[0], 256.0 * u, 3.0);
        EXPECT_NEAR(p[1], 256.0 * v, 3.0);
    };
    // The middle pixel of 65 lies exactly at x = y = 0, so it shows the middle of the picture.
    expectSample(32, 32, 0.5f, 0.5f);
    // Row 40 from the bottom: y = (40.5 / 65) * 4 - 2 = 0.4923, v = 0.5 - y / 2.
    expectSample(32, 40, 0.5f, 0.5f - 0.4923f / 2.0f);
    // Column 8: x = -1.5015, u = 0.5 + x / 4.
    expectSample(8, 32, 0.5f + (-1.5015f) / 4.0f, 0.5f);
    // Outside the screen (y above 1): background.
    EXPECT_TRUE(isBackground(pixel(32, 60)));

    // Left-right stereo, no eye, right half: u in 0.5..1.
    settings.typeData.flat_video_config.video_stereo_mode = VideoStereoMode::left_right;
    settings.typeData.flat_video_config.mono_use_eye = VideoMonoUseEye::right;
    clear();
    screen.draw(&context, mat4_identity(), ortho, &settings, pictures_of({&capture}, settings));
    // The middle of the screen is now the middle of the right half, u = 0.5 + 0.5 / 2 = 0.75. That
    // point stays put whatever the cropping does to the screen's shape.
    expectSample(32, 32, 0.75f, 0.5f);
}

// The first part checks that the ids reach the id attachment bit for bit, the second that a
// capture without ids leaves zeros there.
TEST_F(FlatRenderersTest, ScreenPassesItsVideosOwnIdsOn) {
    Config::PanoramaVideoSettings settings = settingsOf(Config::PanoramaVideoType::flat_video_config);
    engine_.projectSettings().automatic_video_packing = true;
    // The capture is itself a rendering with placement ids: the screen passes them on.
    Texture ids = Texture::create({4, 4}, TextureType::Tex2d, TextureFormat::RGBA16UI, TextureFilter::Nearest,
                                  TextureWrap::ClampToEdge);
    // Four channels for each of 4 x 4 texels. Every texel holds the same code, so the result does
    // not depend on which one is sampled.
    std::vector<uint16_t> codes(4 * 4 * 4);
    for (size_t i = 0; i < codes.size(); i += 4) {
        // Packs the flag in bit 15, the streamer in the bits from 4 up and the placement, counted
        // from 0, in the low four: 0x8000 | 0x70 | 2 = 0x8072. The checks below unpack it with the
        // same shifts.
        codes[i] = 0x8000 | (7 << 4) | 2;
        codes[i + 1] = 1234;
        codes[i + 2] = 4321;
        codes[i + 3] = 4;
    }
    // The upload takes bytes, and a code has two: 64 values make 128 bytes.
    ids.upload(Slice<const uint8_t>(reinterpret_cast<const uint8_t*>(codes.data()), int32_t(codes.size() * 2)));
    StillCapture capture(engine_, 1, solid_texture(50, 60, 70), ids);
    VirtualScreen screen = VirtualScreen::create(&engine_, settings.streams[0], &settings, nullptr, nullptr);
    Mat4 ortho = mat4_identity();
    ortho[0] = 0.5f;
    ortho[5] = 0.5f;
    DrawContext context;
    clear();
    screen.draw(&context, mat4_identity(), ortho, &settings, pictures_of({&capture}, settings));
    const std::vector<uint16_t> id = idPixel(32, 32);
    EXPECT_EQ(id[0] & 0xF, 2);         // placement 3
    EXPECT_EQ((id[0] >> 4) & 0x1F, 7);  // streamer 7
    EXPECT_TRUE(id[0] & 0x8000);
    EXPECT_EQ(id[1], 1234);
    EXPECT_EQ(id[2], 4321);
    EXPECT_EQ(id[3], 4);
    // A camera video (no ids of its own, not from a remote streamer) leaves the attachment zero.
    StillCapture camera(engine_, 1, solid_texture(50, 60, 70));
    // Without clearing, the ids of the previous draw would still be in the attachment.
    clear();
    screen.draw(&context, mat4_identity(), ortho, &settings, pictures_of({&camera}, settings));
    EXPECT_EQ(idPixel(32, 32), (std::vector<uint16_t>{0, 0, 0, 0}));
    // Shows that the screen was drawn, so the zero ids do not come from a draw that did nothing.
    EXPECT_FALSE(isBackground(pixel(32, 32)));
}

// The rectangle starts at (10, 20) and is 30 x 15 pixels, so its last column is 10 + 30 - 1 = 39
// and its last row 20 + 15 - 1 = 34. Probing two opposite corners and the pixels just beyond the
// edges catches an offset or size that is wrong by one.
TEST_F(FlatRenderersTest, ViewFixedRectangleCoversItsPixels) {
    Config::PanoramaVideoSettings settings = settingsOf(Config::PanoramaVideoType::flat_video_config);
    Config::PanoramaVideoFlatVideoConfig& flat = settings.typeData.flat_video_config;
    flat.view_fixed = true;
    flat.view_fixed_data.mode = Config::ViewFixedMode::pixels;
    flat.view_fixed_data.top_left_corner = Vec2i{10, 20};
    flat.view_fixed_data.size = Vec2i{30, 15};
    engine_.settings().window.shrink_view_when_gui_visible = false;
    StillCapture capture(engine_, 1, solid_texture(200, 10, 10));
    VirtualScreen screen = VirtualScreen::create(&engine_, settings.streams[0], &settings, nullptr, nullptr);
    DrawContext context;
    clear();
    screen.draw(&context, mat4_identity(), mat4_identity(), &settings, pictures_of({&capture}, settings));
    EXPECT_TRUE(isBackground(centre()));  // the 3D draw shows nothing in view-fixed mode
    screen.drawViewFixed(&settings, pictures_of({&capture}, settings));
    // Pixel rows count from the top for the rectangle, from the bottom for glReadPixels.
    auto at = [&](int32_t x, int32_t yFromTop) { return pixel(x, kSize - 1 - yFromTop); };
    EXPECT_FALSE(isBackground(at(10, 20)));
    EXPECT_FALSE(isBackground(at(39, 34)));
    EXPECT_TRUE(isBackground(at(9, 20)));
    EXPECT_TRUE(isBackground(at(40, 20)));
    EXPECT_TRUE(isBackground(at(10, 19)));
    EXPECT_TRUE(isBackground(at(10, 35)));
}

// Mesh builds are counted relative to creation. Two updates with the same new curvature must add
// one build, and a changed subdivision count adds another while the curvature stays as it was.
TEST_F(FlatRenderersTest, CurvatureRebuildsTheMeshOnlyWhenItChanges) {
    Config::PanoramaVideoSettings settings = settingsOf(Config::PanoramaVideoType::flat_video_config);
    StillCapture capture(engine_, 1, solid_texture(1, 2, 3));
    VirtualScreen screen = VirtualScreen::create(&engine_, settings.streams[0], &settings, nullptr, nullptr);
    UpdateContext update;
    const int32_t built = screen.meshBuilds();
    screen.update(&update, mat4_identity(), nullptr, &settings, frame_pictures({&capture}, settings));
    EXPECT_EQ(screen.meshBuilds(), built);
    settings.typeData.flat_video_config.curvature = 0.5f;
    screen.update(&update, mat4_identity(), nullptr, &settings, frame_pictures({&capture}, settings));
    screen.update(&update, mat4_identity(), nullptr, &settings, frame_pictures({&capture}, settings));
    EXPECT_EQ(screen.meshBuilds(), built + 1);
    settings.typeData.flat_video_config.subdivisions = 8;
    screen.update(&update, mat4_identity(), nullptr, &settings, frame_pictures({&capture}, settings));
    EXPECT_EQ(screen.meshBuilds(), built + 2);
}

TEST_F(FlatRenderersTest, BorderBandAroundTheImage) {
    // The border is drawn alone, without a video: it gets the image size and matrices directly.
    Border border = Border::create(&engine_);
    ASSERT_TRUE(border.valid());
    Config::BorderSettings settings;
    settings.width = 0.1f;
    // No soft edge, so a pixel is either the full border colour or background and the exact 255
    // below can hold.
    settings.antialiasing = 0.0f;
    settings.color = Vec4{0, 1, 0, 1};
    Mat4 ortho = mat4_identity();
    ortho[0] = 0.5f;
    ortho[5] = 0.5f;
    // Inactive: no draw.
    clear();
    border.draw(settings, Vec2{1000, 500}, mat4_identity(), ortho);
    // The draw counter shows that an inactive border returns without drawing, which a background
    // pixel alone would not prove.
    EXPECT_EQ(border.draws(), 0);
    EXPECT_TRUE(isBackground(centre()));

    // A 2:1 image of width 2: the band spans x -1.1..1.1 and y -0.6..0.6.
    settings.active = true;
    clear();
    // The size matters here as a ratio: 1000 x 500 becomes an image of 2 x 1 units, x -1..1 and y
    // -0.5..0.5, and the width of 0.1 is added on each side.
    border.draw(settings, Vec2{1000, 500}, mat4_identity(), ortho);
    EXPECT_EQ(border.draws(), 1);
    // x = (px + 0.5) / 65 * 4 - 2
    auto xOf = [](float x) { return int32_t(std::floor((x + 2.0f) / 4.0f * 65.0f)); };
    EXPECT_EQ(pixel(xOf(1.05f), 32)[1], 255);     // inside the band, right
    EXPECT_TRUE(isBackground(pixel(xOf(1.2f), 32)));  // beyond it
    EXPECT_EQ(pixel(32, xOf(0.55f))[1], 255);     // inside the band, top
    EXPECT_TRUE(isBackground(pixel(32, xOf(0.7f))));
    EXPECT_EQ(centre()[1], 255);                  // under the image, drawn over by the owner

    // Round corners leave the outer corner out.
    settings.round_corners = true;
    clear();
    border.draw(settings, Vec2{1000, 500}, mat4_identity(), ortho);
    EXPECT_TRUE(isBackground(pixel(xOf(1.09f), xOf(0.59f))));
    // Destroyed by hand while the GL context exists, and valid() must report it afterwards.
    border.destroy();
    EXPECT_FALSE(border.valid());
}

}  // namespace
}  // namespace Mirn
