// The video cube drawn on llvmpipe: where the lens polynomial puts a direction in the camera
// image, which directions a camera does not see, how a seam adjustment shares a point between
// two cameras, and the video-placement ids of the id attachment.

#include <glad/gl.h>

#include <cmath>

#include "entity/entity_context.h"
#include "entity/panorama/video_cube.h"
#include "graphics/shader/shader_factory.h"
#include "graphics/log_capture.h"
#include "panorama_fixture.h"
#include "processing/geometry/external_geometry.h"
#include "processing/geometry/sphere_geometry.h"

namespace Mirn {
namespace {

using TestUtil::frame_pictures;
using TestUtil::pictures_of;
using TestUtil::coordinate_texture;
using TestUtil::solid_texture;
using TestUtil::StillCapture;
using TestUtil::test_stream;
using TestUtil::view_projection_towards;

// One stream per id, each with a view at the rig centre looking along -Z with k = (1, 0, ...).
Config::PanoramaVideoSettings stitched_settings(std::vector<int32_t> ids) {
    Config::PanoramaVideoSettings settings;
    settings.type = Config::PanoramaVideoType::panorama_video_config;
    Config::PanoramaVideoPanoramaVideoConfig& stitched = settings.typeData.panorama_video_config;
    stitched.use_gamma_correction = false;
    stitched.blend_distance = 1.0f;
    stitched.blend_curve = 1.0f;
    for (int32_t id : ids) {
        settings.streams.push_back(test_stream(id));
        Config::CameraRigSettingsView view;
        view.no = id;
        view.k = {1, 0, 0, 0, 0};
        view.max_theta = 3.0f;
        stitched.camera_rig.views.push_back(view);
    }
    return settings;
}

class VideoCubeRenderTest : public TestUtil::PanoramaRenderTest {
protected:
    void draw(VideoCube& cube, Config::PanoramaVideoSettings& settings, const VideoCaptureList& captures, Vec3 direction) {
        clear();
        UpdateContext update;
        cube.update(&update, mat4_identity(), nullptr, &settings, frame_pictures(captures, settings));
        DrawContext context;
        context.stereoMode = StereoPass::everyEye;
        cube.draw(&context, mat4_identity(), view_projection_towards(direction), &settings, pictures_of(captures, settings));
    }
};

Vec3 direction_at(float elevation, float azimuthRight) {
    // Elevation above the horizon, then turned to the right (towards +x) of -z.
    return Vec3{std::cos(elevation) * std::sin(azimuthRight), std::sin(elevation),
                -std::cos(elevation) * std::cos(azimuthRight)};
}

TEST_F(VideoCubeRenderTest, LensPolynomialPlacesDirectionsInTheImage) {
    Config::PanoramaVideoSettings settings = stitched_settings({1});
    StillCapture capture(engine_, 1, coordinate_texture(64, 64));
    VideoCube cube = VideoCube::create(&engine_, &settings, nullptr, nullptr, false);
    ASSERT_TRUE(cube.isValid());
    const VideoCaptureList captures{&capture};

    struct Case {
        const char* name;
        float elevation, azimuth;
        float u, v;  // expected sample; v = 0 is the picture's top row
    } cases[] = {
        // r = theta half image heights; u = 0.5 + x / 2, v = 0.5 - y / 2.
        {"on the axis", 0.0f, 0.0f, 0.5f, 0.5f},
        {"0.5 rad up: a quarter height above the centre", 0.5f, 0.0f, 0.5f, 0.25f},
        {"0.5 rad down", -0.5f, 0.0f, 0.5f, 0.75f},
        {"0.3 rad right", 0.0f, 0.3f, 0.65f, 0.5f},
        {"0.8 rad left", 0.0f, -0.8f, 0.1f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        draw(cube, settings, captures, direction_at(c.elevation, c.azimuth));
        const std::vector<uint8_t> p = centre();
        EXPECT_NEAR(p[0], 256.0 * c.u, 2.5);
        EXPECT_NEAR(p[1], 256.0 * c.v, 2.5);
    }
    EXPECT_GE(capture.transfer().updates, 1);
}

// One camera without colour stages: with the gamma correction (left out as a round trip) its
// picture comes back as without it, to rounding, across the picture.
TEST_F(VideoCubeRenderTest, OneCameraWithGammaCorrectionShowsItsPicture) {
    StillCapture capture(engine_, 1, coordinate_texture(64, 64, 200));
    const VideoCaptureList captures{&capture};
    std::vector<std::vector<uint8_t>> pictures[2];
    for (bool gamma : {false, true}) {
        Config::PanoramaVideoSettings settings = stitched_settings({1});
        settings.typeData.panorama_video_config.use_gamma_correction = gamma;
        VideoCube cube = VideoCube::create(&engine_, &settings, nullptr, nullptr, false);
        ASSERT_TRUE(cube.isValid());
        for (float elevation : {-0.6f, 0.0f, 0.4f}) {
            for (float azimuth : {-0.9f, 0.0f, 0.7f}) {
                draw(cube, settings, captures, direction_at(elevation, azimuth));
                pictures[gamma ? 1 : 0].push_back(centre());
            }
        }
    }
    ASSERT_EQ(pictures[0].size(), pictures[1].size());
    for (size_t i = 0; i < pictures[0].size(); ++i) {
        SCOPED_TRACE(i);
        for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(pictures[1][i][c], pictures[0][i][c], 1);
    }
}

TEST_F(VideoCubeRenderTest, DirectionsOutsideTheImageAreNotDrawn) {
    Config::PanoramaVideoSettings settings = stitched_settings({1});
    StillCapture capture(engine_, 1, coordinate_texture(64, 64));
    VideoCube cube = VideoCube::create(&engine_, &settings, nullptr, nullptr, false);
    const VideoCaptureList captures{&capture};

    struct Case {
        const char* name;
        Vec3 direction;
        bool drawn;
    } cases[] = {
        {"1.05 rad up", direction_at(1.05f, 0), false},
        {"1.05 rad down", direction_at(-1.05f, 0), false},
        {"1.05 rad right", direction_at(0, 1.05f), false},
        {"0.95 rad up", direction_at(0.95f, 0), true},
        // 1.2 rad along the diagonal lands at (0.85, 0.85): inside the square image.
        {"1.2 rad diagonal", normalize(Vec3{std::sin(1.2f) * 0.70710678f, std::sin(1.2f) * 0.70710678f, -std::cos(1.2f)}),
         true},
        {"behind", Vec3{0, 0, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        draw(cube, settings, captures, c.direction);
        EXPECT_EQ(!isBackground(centre()), c.drawn);
    }

    // max_theta cuts a camera's field: 0.4 rad leaves the 0.5 rad direction out.
    settings.typeData.panorama_video_config.camera_rig.views[0].max_theta = 0.4f;
    draw(cube, settings, captures, direction_at(0.5f, 0));
    EXPECT_TRUE(isBackground(centre()));
    draw(cube, settings, captures, direction_at(0.3f, 0));
    EXPECT_FALSE(isBackground(centre()));
}

TEST_F(VideoCubeRenderTest, CropAndOffsetMoveTheSample) {
    Config::PanoramaVideoSettings settings = stitched_settings({1});
    StillCapture capture(engine_, 1, coordinate_texture(64, 64));
    VideoCube cube = VideoCube::create(&engine_, &settings, nullptr, nullptr, false);
    const VideoCaptureList captures{&capture};

    // An offset of (0.2, 0) in half image heights moves the axis to u = 0.6.
    settings.typeData.panorama_video_config.camera_rig.views[0].offset = Vec2{0.2f, 0.0f};
    draw(cube, settings, captures, direction_at(0, 0));
    EXPECT_NEAR(centre()[0], 256.0 * 0.6, 2.5);

    // A left crop of 0.7 hides the axis (u = 0.6 < 0.7).
    settings.streams[0].typeData.video.crop.left = 0.7f;
    draw(cube, settings, captures, direction_at(0, 0));
    EXPECT_TRUE(isBackground(centre()));
}

TEST_F(VideoCubeRenderTest, SeamAdjustmentSharesThePointBetweenTwoCameras) {
    // Two cameras with the same view: equal weights everywhere. Red and green pictures.
    Config::PanoramaVideoSettings settings = stitched_settings({1, 2});
    StillCapture red(engine_, 1, solid_texture(255, 0, 0));
    StillCapture green(engine_, 2, solid_texture(0, 255, 0));
    const VideoCaptureList captures{&red, &green};

    struct Case {
        const char* name;
        bool withSeam;
        float amount;
        double red, green;
    } cases[] = {
        {"no seam adjustment", false, 0, 0.5, 0.5},
        {"amount 0.5 leaves the seam unchanged", true, 0.5f, 0.5, 0.5},
        // The amount maps to 0.1..0.9: x 1.8 and x 0.2 of the normalised weights.
        {"amount 1", true, 1.0f, 0.9, 0.1},
        {"amount 0", true, 0.0f, 0.1, 0.9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config::PanoramaVideoSettings s = settings;
        if (c.withSeam) {
            Config::StitchAdjustment seam;
            seam.cam_id_1 = 1;
            seam.cam_id_2 = 2;
            seam.adjustment = c.amount;
            s.typeData.panorama_video_config.stitch_adjustments.push_back(seam);
        }
        VideoCube cube = VideoCube::create(&engine_, &s, nullptr, nullptr, false);
        draw(cube, s, captures, direction_at(0.2f, 0.1f));
        const std::vector<uint8_t> p = centre();
        EXPECT_NEAR(p[0], 255.0 * c.red, 2.0);
        EXPECT_NEAR(p[1], 255.0 * c.green, 2.0);
    }
}

TEST_F(VideoCubeRenderTest, SeamNamingAMissingCameraIsSkipped) {
    Config::PanoramaVideoSettings settings = stitched_settings({1, 2});
    Config::StitchAdjustment seam;
    seam.cam_id_1 = 1;
    seam.cam_id_2 = 7;  // no such stream
    seam.adjustment = 1.0f;
    settings.typeData.panorama_video_config.stitch_adjustments.push_back(seam);
    StillCapture red(engine_, 1, solid_texture(255, 0, 0));
    StillCapture green(engine_, 2, solid_texture(0, 255, 0));
    VideoCube cube = VideoCube::create(&engine_, &settings, nullptr, nullptr, false);
    draw(cube, settings, {&red, &green}, direction_at(0.2f, 0.1f));
    const std::vector<uint8_t> p = centre();
    EXPECT_NEAR(p[0], 127.5, 2.0);
    EXPECT_NEAR(p[1], 127.5, 2.0);
}

TEST_F(VideoCubeRenderTest, BlendDistanceZeroKeepsTheCameraFarthestFromItsEdges) {
    // Camera 1 looks straight ahead, camera 2 is turned 0.4 rad to the right: a point 0.1 rad
    // right of ahead is deeper inside camera 1's image.
    Config::PanoramaVideoSettings settings = stitched_settings({1, 2});
    settings.typeData.panorama_video_config.camera_rig.views[1].rotation =
        Rotation::fromEulerRadians(Vec3{0.0f, -0.4f, 0.0f});
    settings.typeData.panorama_video_config.blend_distance = 0.0f;
    StillCapture red(engine_, 1, solid_texture(255, 0, 0));
    StillCapture green(engine_, 2, solid_texture(0, 255, 0));
    VideoCube cube = VideoCube::create(&engine_, &settings, nullptr, nullptr, false);
    draw(cube, settings, {&red, &green}, direction_at(0.0f, 0.1f));
    std::vector<uint8_t> p = centre();
    EXPECT_GE(p[0], 250);
    EXPECT_LE(p[1], 5);
    draw(cube, settings, {&red, &green}, direction_at(0.0f, 0.35f));
    p = centre();
    EXPECT_LE(p[0], 5);
    EXPECT_GE(p[1], 250);
}

TEST_F(VideoCubeRenderTest, MissingPictureUsesTheSharedPlaceholder) {
    Config::PanoramaVideoSettings settings = stitched_settings({1, 2});
    StillCapture red(engine_, 1, solid_texture(255, 0, 0));
    // Stream 2 has no capture: the engine's one placeholder (black) stands in and keeps its weight.
    VideoCube cube = VideoCube::create(&engine_, &settings, nullptr, nullptr, false);
    const std::vector<Texture> textures = VideoCube::collectStreamTextures(&engine_, {1, 2}, pictures_of({&red}, settings));
    ASSERT_EQ(textures.size(), 2u);
    EXPECT_EQ(textures[1].id(), engine_.defaultTexture().id());
    draw(cube, settings, {&red}, direction_at(0.1f, 0.0f));
    EXPECT_NEAR(centre()[0], 127.5, 2.0);
}

TEST_F(VideoCubeRenderTest, APictureThatWouldDrawBlackIsReportedOnceWithTheReason) {
    Config::PanoramaVideoSettings settings = stitched_settings({1, 2});
    // Stream 1: a mipmapped filter over storage with level 0 only (GL samples black); stream 2 fine.
    GLuint onlyLevelZero = 0;
    glGenTextures(1, &onlyLevelZero);
    glBindTexture(GL_TEXTURE_2D, onlyLevelZero);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    StillCapture broken(engine_, 1,
                        Texture::fromExisting({64, 64}, onlyLevelZero, TextureType::Tex2d, TextureFormat::RGBA,
                                              TextureFilter::Mipmap));
    StillCapture fine(engine_, 2, solid_texture(0, 255, 0));
    VideoCube cube = VideoCube::create(&engine_, &settings, nullptr, nullptr, false);
    TestUtil::CountingLogCapture log;
    for (int frame = 0; frame < 5; ++frame) draw(cube, settings, {&broken, &fine}, direction_at(0.1f, 0.0f));
    EXPECT_EQ(log.countWarnings("the picture of stream 1 cannot be drawn"), 1) << log.all();
    EXPECT_EQ(log.count("only 1 of 7"), 1) << log.all();
    EXPECT_EQ(log.count("stream 2"), 0) << log.all();
    glDeleteTextures(1, &onlyLevelZero);
}

TEST_F(VideoCubeRenderTest, PlacementIdsDecodeToVideoStreamerAndCoordinates) {
    // Three videos in one program with the same view: each pixel carries the source coordinate
    // of the video chosen by (column + row + 1) mod 3; all carry the streamer and presence bits.
    Config::PanoramaVideoSettings settings = stitched_settings({1, 2, 3});
    StillCapture a(engine_, 1, coordinate_texture(64, 64));
    StillCapture b(engine_, 2, coordinate_texture(64, 64));
    StillCapture c(engine_, 3, coordinate_texture(64, 64));
    VideoCube cube = VideoCube::create(&engine_, &settings, nullptr, nullptr, false);
    const std::vector<int32_t> ids{1, 2, 3};
    const VideoCaptureList captures{&a, &b, &c};

    Shader program = VideoCube::buildProgram(&engine_, settings, ids, 0, false);
    VideoCube::DrawInputs in;
    DrawContext context;
    context.stereoMode = StereoPass::everyEye;
    in.context = &context;
    in.viewProjection = view_projection_towards(direction_at(0, 0));
    in.ids = &ids;
    in.textures = VideoCube::collectStreamTextures(&engine_, ids, pictures_of(captures, settings));
    in.settings = &settings;
    Sphere sphere = Sphere::New::create(&engine_, settings);
    in.meshes = sphere.getMeshWithTransforms(&settings);
    in.placement.vpIds = {3, 4, 5};
    in.placement.remoteStreamerId = 6;
    in.placement.pixelTextures = {engine_.defaultIdTexture(), engine_.defaultIdTexture(), engine_.defaultIdTexture()};
    in.placement.pixelTexturesAllocated = {0, 0, 0};
    in.automaticVideoPacking = true;
    clear();
    VideoCube::setUniforms(program, in);

    const int32_t x = kSize / 2;
    for (int32_t y = kSize / 2 - 1; y <= kSize / 2 + 1; ++y) {
        SCOPED_TRACE(y);
        const std::vector<uint16_t> id = idPixel(x, y);
        const int32_t video = (x + y + 1) % 3;
        const int32_t vp = video + 3;
        EXPECT_EQ(id[0] & 0xF, vp - 1);
        EXPECT_EQ((id[0] >> 4) & 0x1F, 6);
        EXPECT_TRUE(id[0] & 0x8000);
        EXPECT_EQ(id[3], (1 << 2) | (1 << 3) | (1 << 4));  // placements 3, 4 and 5 present
        // The source coordinate near the image centre (the view axis is the pixel centre's).
        EXPECT_NEAR(id[1] / 65535.0, 0.5, 0.02);
        EXPECT_NEAR(id[2] / 65535.0, 0.5, 0.02);
    }
    // Without packing the id attachment is left alone.
    in.automaticVideoPacking = false;
    clear();
    VideoCube::setUniforms(program, in);
    EXPECT_EQ(idPixel(x, x)[0], 0);
}

TEST_F(VideoCubeRenderTest, TheSelectedGeometryDecidesWhereACameraSeesThePoint) {
    // A camera 1 m to the right of the viewer, looking along -z like the viewer: the point the
    // viewer sees straight ahead lies at the geometry's distance d, which the camera sees at
    // theta = atan(1 / d) to its left, u = 0.5 - theta / 2.
    Config::PanoramaVideoSettings settings = stitched_settings({1});
    Config::PanoramaVideoPanoramaVideoConfig& stitched = settings.typeData.panorama_video_config;
    stitched.camera_rig.views[0].position = Vec3{1, 0, 0};
    stitched.stitch_distance = 10.0f;
    Config::ModelGeometryModelSettings wall;
    wall.type = Config::ModelGeometryType::quad;
    wall.position = Vec3{0, 0, -2};
    wall.scale = Vec3{10, 10, 1};
    stitched.model_geometry_settings.models.push_back(wall);
    StillCapture capture(engine_, 1, coordinate_texture(64, 64));
    VideoCube cube = VideoCube::create(&engine_, &settings, nullptr, nullptr, false);
    ASSERT_TRUE(cube.isValid());
    auto* external = dynamic_cast<ExternalGeometry*>(cube.getGeometryProvider(4));
    ASSERT_NE(external, nullptr);
    const VideoCaptureList captures{&capture};
    auto u_at = [](float d) { return 0.5 - std::atan(1.0 / d) / 2.0; };

    struct Case {
        const char* name;
        GeometryType geometry;
        bool drawn;
        double u;
    };
    const Case before[] = {
        {"sphere of 10 m", GeometryType::sphere, true, u_at(10)},
        {"model: a wall 2 m ahead", GeometryType::model, true, u_at(2)},
        {"external before a plug-in gave triangles: nothing", GeometryType::external, false, 0},
    };
    for (const Case& c : before) {
        SCOPED_TRACE(c.name);
        stitched.geometry = c.geometry;
        draw(cube, settings, captures, direction_at(0, 0));
        const std::vector<uint8_t> p = centre();
        ASSERT_EQ(!isBackground(p), c.drawn);
        if (c.drawn) {
            EXPECT_NEAR(p[0], 256.0 * c.u, 2.5);
        }
    }

    // A plug-in's square 4 m ahead (two triangles).
    const float s = 20.0f, z = -4.0f;
    const std::vector<float> square = {-s, -s, z, s, -s, z, s, s, z, -s, -s, z, s, s, z, -s, s, z};
    ASSERT_TRUE(external->setMesh(square.data(), static_cast<int64_t>(square.size())));
    stitched.geometry = GeometryType::external;
    draw(cube, settings, captures, direction_at(0, 0));
    EXPECT_NEAR(centre()[0], 256.0 * u_at(4), 2.5);

    // The radius slider's change shows at the next frame.
    stitched.geometry = GeometryType::sphere;
    stitched.stitch_distance = 3.0f;
    draw(cube, settings, captures, direction_at(0, 0));
    EXPECT_NEAR(centre()[0], 256.0 * u_at(3), 2.5);
}

TEST_F(VideoCubeRenderTest, PartOfTheCameraListWritesThePlacementIdsOfTheWholeList) {
    // A footprint group draws some cameras of the list with a program of their own: its ids must
    // stripe by the whole list, as the program for every camera does. Camera 1 looks away, so
    // the group of cameras 2 and 3 paints what all three paint.
    Config::PanoramaVideoSettings settings = stitched_settings({1, 2, 3});
    StillCapture a(engine_, 1, coordinate_texture(64, 64));
    StillCapture b(engine_, 2, coordinate_texture(64, 64));
    StillCapture c(engine_, 3, coordinate_texture(64, 64));
    VideoCube cube = VideoCube::create(&engine_, &settings, nullptr, nullptr, false);
    settings.typeData.panorama_video_config.camera_rig.views[0].rotation = Rotation::fromEulerDegrees(Vec3{0, 180, 0});
    const std::vector<int32_t> all{1, 2, 3};
    const std::vector<int32_t> group{2, 3};
    const VideoCaptureList captures{&a, &b, &c};
    DrawContext context;
    context.stereoMode = StereoPass::everyEye;
    Sphere sphere = Sphere::New::create(&engine_, settings);
    const auto ids_of = [&](const std::vector<int32_t>& ids, Shader program, std::vector<int32_t> stripe) {
        VideoCube::DrawInputs in;
        in.context = &context;
        in.viewProjection = view_projection_towards(direction_at(0, 0));
        in.ids = &ids;
        in.textures = VideoCube::collectStreamTextures(&engine_, ids, pictures_of(captures, settings));
        in.settings = &settings;
        in.meshes = sphere.getMeshWithTransforms(&settings);
        in.placement.remoteStreamerId = 6;
        for (int32_t id : ids) {
            in.placement.vpIds.push_back(id + 2);
            in.placement.pixelTextures.push_back(engine_.defaultIdTexture());
            in.placement.pixelTexturesAllocated.push_back(0);
        }
        in.placementStripe = std::move(stripe);
        in.placementStripes = in.placementStripe.empty() ? 0 : 3;
        in.everyCamera = !in.placementStripe.empty();
        in.automaticVideoPacking = true;
        clear();
        VideoCube::setUniforms(program, in);
        std::vector<std::vector<uint16_t>> out;
        for (int32_t y = kSize / 2 - 3; y <= kSize / 2 + 3; ++y) {
            for (int32_t x = kSize / 2 - 3; x <= kSize / 2 + 3; ++x) out.push_back(idPixel(x, y));
        }
        return out;
    };
    std::vector<std::string> defines = VideoCube::programDefines(settings, group, 0, false, false);
    defines.push_back(shader_define("CAMERA_CULLING", 0));
    defines.push_back(shader_define("VIDEO_PLACEMENT_STRIPES", 1));
    const auto whole = ids_of(all, VideoCube::buildProgram(&engine_, settings, all, 0, false), {});
    const auto part = ids_of(group, engine_.shaderFactory().instanceVertFrag("video_cube_rgb", defines), {1, 2});
    ASSERT_EQ(whole.size(), part.size());
    int32_t coded = 0;
    for (size_t i = 0; i < whole.size(); ++i) {
        EXPECT_EQ(whole[i], part[i]) << "pixel " << i;
        if (whole[i][0] & 0x8000) ++coded;
    }
    // Two of every three stripes carry a coordinate: cameras 2 and 3 see the centre, camera 1 not.
    EXPECT_GT(coded, static_cast<int32_t>(whole.size()) / 2);
    EXPECT_LT(coded, static_cast<int32_t>(whole.size()));
}

}  // namespace
}  // namespace Mirn
