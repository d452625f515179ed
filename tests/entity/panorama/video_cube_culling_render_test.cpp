// The video cube's camera culling drawn on llvmpipe: the program that projects a point only
// through the cameras whose cone can hold it must paint the same picture as the program that
// projects every point through every camera, for rigs whose cameras overlap, are cropped (also
// circularly), compensate vignetting, sit off the rig centre and have lenses whose radius turns
// back towards the centre. The cube itself draws the sphere by camera footprints (each triangle
// with the program for the cameras that can see it); for rings of 4, 8 and 16 cameras that must
// paint the picture of one draw with the every-camera program, also with pictures that came as a
// live source's do (NV12 through image transfers, mipmapped), wherever the transfers convert.

#include <glad/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "entity/entity_context.h"
#include "entity/panorama/video_cube.h"
#include "graphics/shader/shader_factory.h"
#include "panorama_fixture.h"
#include "processing/geometry/sphere_geometry.h"
#include "sync/image_transfer.h"
#include "types/frame/frame.h"

namespace Mirn {
namespace {

using TestUtil::coordinate_texture;
using TestUtil::view_projection_towards;

constexpr int32_t kCameras = 6;
constexpr int32_t kMostCameras = 16;

// Six cameras 60 degrees apart, each seeing up to 1.3 rad from its axis: neighbours overlap
// widely, and the up and down views meet several cameras at once.
Config::PanoramaVideoSettings overlapping_rig() {
    Config::PanoramaVideoSettings settings;
    settings.type = Config::PanoramaVideoType::panorama_video_config;
    Config::PanoramaVideoPanoramaVideoConfig& stitched = settings.typeData.panorama_video_config;
    stitched.blend_distance = 0.7f;
    stitched.blend_curve = 0.4f;
    for (int32_t id = 1; id <= kCameras; ++id) {
        settings.streams.push_back(TestUtil::test_stream(id));
        Config::CropData& crop = settings.streams.back().typeData.video.crop;
        crop.left = 0.02f * static_cast<float>(id % 3);
        crop.right = 0.03f * static_cast<float>(id % 2);
        crop.up = 0.05f;
        crop.down = 0.01f * static_cast<float>(id);
        crop.circular = id % 2 == 0 ? 0.1f : 0.0f;
        crop.vignetting_compensation = 0.3f;
        crop.vignetting_linearity = 0.2f * static_cast<float>(id % 4);

        Config::CameraRigSettingsView view;
        view.no = id;
        view.k = {0.9f, 0.0f, 0.05f, 0.0f, 0.0f};
        view.max_theta = 1.3f;
        view.offset = Vec2{0.03f * static_cast<float>(id - 3), -0.02f};
        view.rotation = Rotation::fromEulerDegrees(Vec3{5.0f * static_cast<float>(id % 3) - 5.0f,
                                                        -60.0f * static_cast<float>(id - 1), 0.0f});
        view.position = Vec3{0.05f * static_cast<float>(id % 2), 0.0f, 0.02f};
        stitched.camera_rig.views.push_back(view);
    }
    // Camera 2: a lens whose radius grows, turns and runs back through the centre (r = 2 t - 1.6 t^2),
    // so directions far off its axis land inside its picture again.
    stitched.camera_rig.views[1].k = {2.0f, -1.6f, 0.0f, 0.0f, 0.0f};
    stitched.camera_rig.views[1].max_theta = 1.8f;
    // Camera 4: a tight circular crop and a short max_theta.
    settings.streams[3].typeData.video.crop.circular = 0.4f;
    stitched.camera_rig.views[3].max_theta = 0.6f;
    return settings;
}

// The stitching settings a case draws with.
struct Stitching {
    const char* name;
    bool gamma;
    float blendDistance, blendCurve;
    bool stitchZones;
    bool seam;  // a seam adjustment between cameras 1 and 2
};

void apply(const Stitching& c, Config::PanoramaVideoSettings& settings) {
    Config::PanoramaVideoPanoramaVideoConfig& stitched = settings.typeData.panorama_video_config;
    stitched.use_gamma_correction = c.gamma;
    stitched.blend_distance = c.blendDistance;
    stitched.blend_curve = c.blendCurve;
    stitched.show_stitch_zones = c.stitchZones;
    if (c.seam) {
        ASSERT_TRUE(add_stitch_adjustment(settings, 1, 2));
        stitched.stitch_adjustments.back().adjustment = 0.8f;
    }
}

// Expects the two pictures within one level in every channel; returns the pixels `picture`
// drew (those not of the clear colour).
int64_t expect_same_picture(const std::vector<uint8_t>& picture, const std::vector<uint8_t>& reference) {
    int worst = 0;
    for (size_t i = 0; i < picture.size(); ++i) worst = std::max(worst, std::abs(picture[i] - reference[i]));
    EXPECT_LE(worst, 1);
    int64_t drawn = 0;
    for (size_t i = 0; i < picture.size(); i += 4) {
        if (!(picture[i] == 10 && picture[i + 1] == 20 && picture[i + 2] == 30)) ++drawn;
    }
    return drawn;
}

class VideoCubeCullingRenderTest : public TestUtil::PanoramaRenderTest {
protected:
    // The whole target after drawing the rig with the program built with CAMERA_CULLING `culling`.
    std::vector<uint8_t> pixels() {
        std::vector<uint8_t> out(static_cast<size_t>(kSize) * kSize * 4);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        return out;
    }

    // The whole target after the cube itself drew the rig.
    std::vector<uint8_t> renderByCube(Config::PanoramaVideoSettings& settings, Vec3 direction) {
        VideoCube cube = VideoCube::create(&engine_, &settings, nullptr, nullptr, false);
        EXPECT_TRUE(cube.isValid());
        StreamPictures pictures;
        for (size_t i = 0; i < settings.streams.size(); ++i) {
            pictures.push_back(StreamPicture{settings.streams[i].id, textures_[i], Texture()});
        }
        DrawContext context;
        context.stereoMode = StereoPass::everyEye;
        clear();
        cube.draw(&context, mat4_identity(), view_projection_towards(direction, 1.4f), &settings, pictures);
        glFinish();
        return pixels();
    }

    // Each camera's picture as a live source hands it over: an NV12 picture of its own (a ramp
    // and a per-camera tint, so every blend shows) through an image transfer of the engine,
    // converted where `place` says, with mip levels; the transfers' outputs become the pictures.
    std::vector<std::unique_ptr<ImageTransfer>> liveTextures(int32_t cameras, ConversionPlace place) {
        constexpr int32_t kW = 96, kH = 64;
        TransferServices services = engine_.transferServices();
        services.conversionPlace = place;
        std::vector<std::unique_ptr<ImageTransfer>> transfers;
        textures_.clear();
        ImageTransferSettings transferSettings;
        transferSettings.black_frame_timeout_ms = -1.0f;
        for (int32_t i = 0; i < cameras; ++i) {
            std::vector<uint8_t> bytes(static_cast<size_t>(kW) * kH * 3 / 2);
            for (int32_t y = 0; y < kH; ++y)
                for (int32_t x = 0; x < kW; ++x) bytes[static_cast<size_t>(y) * kW + x] = static_cast<uint8_t>(30 + 2 * x + y);
            for (size_t k = static_cast<size_t>(kW) * kH; k < bytes.size(); ++k) {
                bytes[k] = static_cast<uint8_t>(k % 2 == 0 ? 60 + 11 * i : 200 - 9 * i);
            }
            const int32_t strides[3] = {kW, kW, 0};
            uint8_t* planes[3] = {bytes.data(), bytes.data() + kW * kH, nullptr};
            const Frame picture = frame_from_buffer(VideoCaptureFormat::nv12, kW, kH, strides, planes);
            transfers.push_back(instance_image_transfer(services, VideoCaptureFormat::nv12, pack_frame_size(kW, kH)));
            Frame* buffer = transfers.back()->nextBuffer();
            EXPECT_NE(buffer, nullptr);
            if (buffer == nullptr) continue;
            EXPECT_TRUE(frame_copy(picture, *buffer));
            transfers.back()->submitFrame(FrameMetadataOption::none());
            EXPECT_TRUE(transfers.back()->update(transferSettings, 1e9));
            textures_.push_back(transfers.back()->texture(transferSettings, 0));
            EXPECT_EQ(textures_.back().filter(), TextureFilter::Mipmap);
        }
        return transfers;
    }

    std::vector<uint8_t> render(Config::PanoramaVideoSettings& settings, bool culling, Vec3 direction) {
        std::vector<int32_t> ids;
        for (const Config::PanoramaVideoStream& s : settings.streams) ids.push_back(s.id);
        std::vector<std::string> defines = VideoCube::programDefines(settings, ids, 0, false, false);
        defines.push_back(shader_define("CAMERA_CULLING", culling ? 1 : 0));
        Shader program = engine_.shaderFactory().instanceVertFrag("video_cube_rgb", defines);
        EXPECT_TRUE(program.valid());

        Sphere sphere = Sphere::New::create(&engine_, settings);
        DrawContext context;
        context.stereoMode = StereoPass::everyEye;
        VideoCube::DrawInputs in;
        in.context = &context;
        in.viewProjection = view_projection_towards(direction, 1.4f);
        in.ids = &ids;
        in.textures.assign(textures_.begin(), textures_.begin() + static_cast<std::ptrdiff_t>(ids.size()));
        in.settings = &settings;
        in.everyCamera = !culling;
        in.meshes = sphere.getMeshWithTransforms(&settings);
        in.curveTexture = engine_.defaultTexture();
        in.placement.remoteStreamerId = 0;
        for (size_t i = 0; i < ids.size(); ++i) {
            in.placement.vpIds.push_back(0);
            in.placement.pixelTextures.push_back(engine_.defaultIdTexture());
            in.placement.pixelTexturesAllocated.push_back(0);
        }
        clear();
        VideoCube::setUniforms(program, in);
        glFinish();
        return pixels();
    }

    void SetUp() override {
        TestUtil::PanoramaRenderTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        // Pictures of 4:3, each with its own blue, so that every blend shows in the colour.
        for (int32_t i = 0; i < kMostCameras; ++i) {
            textures_.push_back(coordinate_texture(64, 48, static_cast<uint8_t>(15 * i + 20)));
        }
    }
    void TearDown() override {
        textures_.clear();
        TestUtil::PanoramaRenderTest::TearDown();
    }

    std::vector<Texture> textures_;
};

TEST_F(VideoCubeCullingRenderTest, CulledProgramPaintsTheSamePictureAsEveryCameraEverywhere) {
    const Stitching cases[] = {
        {"linear, soft blend", false, 1.0f, 1.0f, false, false},
        {"gamma, partial blend", true, 0.7f, 0.4f, false, false},
        {"hard seam", true, 0.0f, 1.0f, false, false},
        {"stitch zones shown", false, 0.5f, 0.7f, true, false},
        {"seam adjustment between cameras 1 and 2", true, 0.8f, 0.6f, false, true},
    };
    const Vec3 directions[] = {
        {1, 0, -1}, {-1, 0.3f, 0.5f}, {0, 1, 0}, {0, -1, 0.2f}, {0.4f, -0.6f, 1},
    };
    for (const Stitching& c : cases) {
        SCOPED_TRACE(c.name);
        Config::PanoramaVideoSettings settings = overlapping_rig();
        apply(c, settings);
        int64_t drawn = 0;
        for (const Vec3& direction : directions) {
            SCOPED_TRACE(testing::Message() << "towards " << direction.x << " " << direction.y << " " << direction.z);
            drawn += expect_same_picture(render(settings, true, direction), render(settings, false, direction));
        }
        // The rig covers most of what the views see: the comparison is about pictures, not background.
        EXPECT_GT(drawn, static_cast<int64_t>(std::size(directions)) * kSize * kSize / 2);
    }
}

// A ring of `cameras` looking outwards, each seeing 0.8 of the spacing from its axis (so that two
// or three cameras meet at every seam and more at the poles), with crops, vignetting, image
// offsets and positions off the rig centre that differ per camera.
Config::PanoramaVideoSettings ring_rig(int32_t cameras) {
    Config::PanoramaVideoSettings settings;
    settings.type = Config::PanoramaVideoType::panorama_video_config;
    Config::PanoramaVideoPanoramaVideoConfig& stitched = settings.typeData.panorama_video_config;
    const float spacing = 2.0f * static_cast<float>(M_PI) / static_cast<float>(cameras);
    for (int32_t id = 1; id <= cameras; ++id) {
        settings.streams.push_back(TestUtil::test_stream(id));
        Config::CropData& crop = settings.streams.back().typeData.video.crop;
        crop.left = 0.02f * static_cast<float>(id % 3);
        crop.up = 0.01f * static_cast<float>(id % 4);
        crop.circular = id % 3 == 0 ? 0.05f : 0.0f;
        crop.vignetting_compensation = 0.2f;
        crop.vignetting_linearity = 0.1f * static_cast<float>(id % 5);

        Config::CameraRigSettingsView view;
        view.no = id;
        view.max_theta = std::max(0.8f * spacing, 0.9f);
        view.k = {0.6f / view.max_theta, 0.0f, 0.1f, 0.0f, 0.0f};
        view.offset = Vec2{0.01f * static_cast<float>(id % 3 - 1), 0.01f};
        view.rotation = Rotation::fromEulerDegrees(
            Vec3{3.0f * static_cast<float>(id % 3 - 1), -360.0f * static_cast<float>(id - 1) / static_cast<float>(cameras), 0.0f});
        view.position = Vec3{0.03f * static_cast<float>(id % 2), 0.0f, -0.02f};
        stitched.camera_rig.views.push_back(view);
    }
    return settings;
}

TEST_F(VideoCubeCullingRenderTest, CubeDrawnByFootprintsPaintsTheEveryCameraPicture) {
    const struct {
        int32_t cameras;
        Stitching stitching;
    } cases[] = {
        {4, {"4 cameras, gamma, partial blend", true, 0.6f, 0.5f, false, false}},
        {8, {"8 cameras, soft blend, stitch zones shown", false, 1.0f, 1.0f, true, false}},
        {8, {"8 cameras, seam adjustment between cameras 1 and 2", true, 0.8f, 0.6f, false, true}},
        {16, {"16 cameras, gamma, partial blend", true, 0.5f, 0.4f, false, false}},
    };
    const Vec3 directions[] = {{1, 0.2f, -1}, {0, 1, 0.3f}, {-0.5f, -0.7f, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stitching.name);
        Config::PanoramaVideoSettings settings = ring_rig(c.cameras);
        apply(c.stitching, settings);
        int64_t drawn = 0;
        for (const Vec3& direction : directions) {
            SCOPED_TRACE(testing::Message() << "towards " << direction.x << " " << direction.y << " " << direction.z);
            drawn += expect_same_picture(renderByCube(settings, direction), render(settings, false, direction));
        }
        EXPECT_GT(drawn, static_cast<int64_t>(std::size(directions)) * kSize * kSize / 3);
    }
}

// Live pictures: the cube by footprints paints the single draw's picture with them, and the
// picture does not depend on where the transfers converted (the GPU's conversion pass and
// glGenerateMipmap, or the CPU's kernels and box filter: the sampled levels differ by rounding
// only, up to 3 in the small levels, which the gamma-correct blend may grow by one).
TEST_F(VideoCubeCullingRenderTest, LivePicturesPaintTheSamePictureWhereverTheTransfersConvert) {
    Config::PanoramaVideoSettings settings = ring_rig(4);
    apply({"4 cameras, gamma, partial blend", true, 0.6f, 0.5f, false, false}, settings);
    const Vec3 directions[] = {{1, 0.2f, -1}, {0, 1, 0.3f}, {-0.5f, -0.7f, 1}};
    for (const Vec3& direction : directions) {
        SCOPED_TRACE(testing::Message() << "towards " << direction.x << " " << direction.y << " " << direction.z);
        std::vector<uint8_t> byPlace[2];
        int64_t drawn = 0;
        for (const ConversionPlace place : {ConversionPlace::gpu, ConversionPlace::cpu}) {
            SCOPED_TRACE(place == ConversionPlace::cpu ? "CPU" : "GPU");
            const auto transfers = liveTextures(4, place);
            ASSERT_EQ(textures_.size(), 4u);
            const std::vector<uint8_t> cube = renderByCube(settings, direction);
            drawn = expect_same_picture(cube, render(settings, false, direction));
            byPlace[place == ConversionPlace::cpu ? 1 : 0] = cube;
        }
        EXPECT_GT(drawn, kSize * kSize / 3);
        int worst = 0;
        for (size_t i = 0; i < byPlace[0].size(); ++i) worst = std::max(worst, std::abs(byPlace[0][i] - byPlace[1][i]));
        EXPECT_LE(worst, 4);
    }
}

}  // namespace
}  // namespace Mirn
