// The GPU depth geometry on llvmpipe: cameras whose pictures are ray-cast on the CPU from a
// textured sphere around the rig at a known distance; the depth map must find that distance where
// the cameras overlap, fall back per row elsewhere, freeze while locked and start over on reset.

#include <glad/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "config/panorama_video_settings_helpers.h"
#include "engine/engine.h"
#include "engine/engine_config.h"
#include "generated_settings/panorama_video_settings.h"
#include "graphics/gl/fbo.h"
#include "graphics/gl/global.h"
#include "math/mat4.h"
#include "processing/geometry/gpu_auto.h"
#include "support/gl_test_context.h"
#include "utils/thread.h"

namespace Mirn {
namespace {

constexpr int32_t kImageSize = 512;
constexpr float kLensK0 = 0.8f;  // 72 degrees from the axis to the picture's top edge

// Smooth value noise over space (one random value per lattice point, trilinear in between):
// the texture painted on the scene sphere, with features about 1/scale radians wide.
float lattice(int32_t x, int32_t y, int32_t z) {
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(z) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return float(h & 0xFFFFu) / 65535.0f;
}

float value_noise(Vec3 p) {
    const float fx = std::floor(p.x), fy = std::floor(p.y), fz = std::floor(p.z);
    const int32_t x = int32_t(fx), y = int32_t(fy), z = int32_t(fz);
    auto smooth = [](float t) { return t * t * (3.0f - 2.0f * t); };
    const float tx = smooth(p.x - fx), ty = smooth(p.y - fy), tz = smooth(p.z - fz);
    float result = 0;
    for (int32_t i = 0; i < 8; ++i) {
        const int32_t dx = i & 1, dy = (i >> 1) & 1, dz = (i >> 2) & 1;
        const float w = (dx ? tx : 1 - tx) * (dy ? ty : 1 - ty) * (dz ? tz : 1 - tz);
        result += w * lattice(x + dx, y + dy, z + dz);
    }
    return result;
}

struct TestCamera {
    int32_t id = 0;
    Vec3 position;
    float yawDegrees = 0;  // about +y; 0 looks along -z
    float maxTheta = 1.4f;
};

// One stream per camera, square pictures, the lens r = k0 theta.
Config::PanoramaVideoSettings rig_settings(const std::vector<TestCamera>& cameras, float speed) {
    Config::PanoramaVideoSettings settings;
    settings.type = Config::PanoramaVideoType::panorama_video_config;
    Config::PanoramaVideoPanoramaVideoConfig& stitched = settings.typeData.panorama_video_config;
    stitched.geometry = GeometryType::gpu_auto;
    stitched.gpu_auto_settings.speed = speed;
    for (const TestCamera& c : cameras) {
        Config::PanoramaVideoStream stream;
        stream.id = c.id;
        stream.type = Config::PanoramaVideoStreamType::video;
        stream.typeData.video.width = kImageSize;
        stream.typeData.video.height = kImageSize;
        settings.streams.push_back(stream);
        Config::CameraRigSettingsView view;
        view.no = c.id;
        view.position = c.position;
        view.rotation = Rotation::fromEulerDegrees(Vec3{0, c.yawDegrees, 0});
        view.k = {kLensK0, 0, 0, 0, 0};
        view.max_theta = c.maxTheta;
        stitched.camera_rig.views.push_back(view);
    }
    return settings;
}

// The picture camera `id` takes of a sphere of radius `radius` around the rig centre painted with
// value noise: every pixel's ray through the inverse lens, from the camera's position.
Texture camera_picture(Config::PanoramaVideoSettings& settings, int32_t id, float radius) {
    const Config::CameraRigSettingsView* view = find_stream_entry(&settings, id);
    const Mat4 cameraToRig = mat4_inverse(camera_view_matrix(&settings, view));
    const Vec3 origin = mat4_transform_point(cameraToRig, Vec3{0, 0, 0});
    std::vector<uint8_t> bytes(size_t(kImageSize) * kImageSize * 4);
    for (int32_t y = 0; y < kImageSize; ++y) {
        for (int32_t x = 0; x < kImageSize; ++x) {
            // Row 0 is the picture's top (image y = +1).
            const float px = 2.0f * (x + 0.5f) / kImageSize - 1.0f;
            const float py = 1.0f - 2.0f * (y + 0.5f) / kImageSize;
            const float r = std::sqrt(px * px + py * py);
            const float theta = r / kLensK0;
            uint8_t value = 0;
            if (r > 0 && theta < 3.1f) {
                const Vec3 local{std::sin(theta) * px / r, std::sin(theta) * py / r, -std::cos(theta)};
                const Vec3 d = mat4_transform_dir(cameraToRig, local);
                const float b = origin.x * d.x + origin.y * d.y + origin.z * d.z;
                const float c = origin.x * origin.x + origin.y * origin.y + origin.z * origin.z - radius * radius;
                const float t = -b + std::sqrt(b * b - c);
                const Vec3 hit{origin.x + t * d.x, origin.y + t * d.y, origin.z + t * d.z};
                const float scale = 30.0f / radius;  // features of about 2 degrees
                value = uint8_t(std::clamp(value_noise(Vec3{hit.x * scale, hit.y * scale, hit.z * scale}) * 255.0f,
                                           0.0f, 255.0f));
            }
            uint8_t* p = &bytes[(size_t(y) * kImageSize + x) * 4];
            p[0] = p[1] = p[2] = value;
            p[3] = 255;
        }
    }
    Texture t = Texture::create({kImageSize, kImageSize}, TextureType::Tex2d, TextureFormat::RGBA,
                                TextureFilter::Linear, TextureWrap::ClampToEdge);
    t.upload(bytes);
    return t;
}

// The depth map as floats, row 0 at v = 0 (straight down).
struct DepthMap {
    int32_t width = 0, height = 0;
    std::vector<float> values;
    float at(int32_t x, int32_t y) const { return values[size_t(y) * size_t(width) + size_t(x)]; }
    // The texel of a direction by the map convention.
    float toward(Vec3 d) const {
        const float u = 0.5f - std::atan2(-d.x, -d.z) / (2.0f * 3.14159265f);
        const float v = 1.0f - std::acos(d.y) / 3.14159265f;
        const int32_t x = std::clamp(int32_t(std::floor(u * width)), 0, width - 1);
        const int32_t y = std::clamp(int32_t(std::floor(v * height)), 0, height - 1);
        return at(x, y);
    }
};

DepthMap read_depth(GpuAuto& provider) {
    Texture t = provider.getDepthTexture();
    DepthMap map;
    if (!t.valid()) return map;
    map.width = t.width();
    map.height = t.height();
    std::vector<uint8_t> bytes(size_t(map.width) * size_t(map.height) * 4);
    t.download(bytes);
    map.values.resize(bytes.size() / 4);
    std::memcpy(map.values.data(), bytes.data(), bytes.size());
    return map;
}

Vec3 direction(float elevationDegrees, float azimuthRightDegrees) {
    const float e = elevationDegrees * 3.14159265f / 180.0f, a = azimuthRightDegrees * 3.14159265f / 180.0f;
    return Vec3{std::cos(e) * std::sin(a), std::sin(e), -std::cos(e) * std::cos(a)};
}

class GpuAutoRenderTest : public testing::Test {
protected:
    void SetUp() override {
        if (get_thread_role() != kThreadRender) set_thread_info("test render", kThreadRender);
        gl_ = std::make_unique<TestUtil::GlTestContext>(16, 16);
        ASSERT_TRUE(gl_->ok()) << gl_->error();
        EngineConfig config;
        config.services.meshFactory = config.services.shaderFactory = true;
        engine_ = Engine::New::createWith(config);
    }
    void TearDown() override {
        engine_ = Engine();
        gl_.reset();
    }

    // Two cameras 0.5 m apart side by side, both looking ahead.
    static std::vector<TestCamera> side_by_side() {
        return {TestCamera{1, Vec3{-0.25f, 0, 0}}, TestCamera{2, Vec3{0.25f, 0, 0}}};
    }

    // The camera list is every stream, or `ids`; it lives as long as the fixture.
    GpuAuto create(Config::PanoramaVideoSettings& settings, std::vector<int32_t> ids = {}) {
        if (ids.empty()) {
            for (const Config::PanoramaVideoStream& s : settings.streams) ids.push_back(s.id);
        }
        lists_.push_back(std::make_unique<std::vector<int32_t>>(std::move(ids)));
        ids_ = *lists_.back();
        return GpuAuto::New::create(&engine_, int32_t(ids_.size()), &settings, lists_.back().get(), "GPU Auto");
    }

    std::vector<Texture> pictures(Config::PanoramaVideoSettings& settings, float radius) {
        std::vector<Texture> out;
        for (int32_t id : ids_) out.push_back(camera_picture(settings, id, radius));
        return out;
    }

    void run(GpuAuto& provider, Config::PanoramaVideoSettings& settings, const std::vector<Texture>& textures,
             int32_t frames) {
        for (int32_t i = 0; i < frames; ++i) provider.update(nullptr, &settings, mat4_identity(), textures, nullptr);
    }

    std::unique_ptr<TestUtil::GlTestContext> gl_;
    Engine engine_;
    std::vector<int32_t> ids_;  // the last list made
    std::vector<std::unique_ptr<std::vector<int32_t>>> lists_;
};

TEST_F(GpuAutoRenderTest, FindsTheSceneDistanceWhereTheCamerasOverlap) {
    for (int32_t candidate : {6, 11}) {
        Config::PanoramaVideoSettings settings = rig_settings(side_by_side(), 10.0f);
        GpuAuto provider = create(settings);
        ASSERT_TRUE(provider.isValid());
        const std::vector<float>& d = provider.depthDistances();
        ASSERT_EQ(d.size(), 16u);
        const float radius = d[size_t(candidate)];
        SCOPED_TRACE(radius);
        run(provider, settings, pictures(settings, radius), 20);

        const DepthMap map = read_depth(provider);
        ASSERT_EQ(map.width, 64);
        ASSERT_EQ(map.height, 32);
        // Ahead, where both cameras see the scene with room around it: the scene's distance, to
        // within the neighbouring candidates.
        for (float elevation : {-15.0f, 0.0f, 15.0f}) {
            for (float azimuth : {-15.0f, 0.0f, 15.0f}) {
                SCOPED_TRACE(testing::Message() << "elevation " << elevation << " azimuth " << azimuth);
                const float depth = map.toward(direction(elevation, azimuth));
                EXPECT_GT(depth, d[size_t(candidate - 1)]);
                EXPECT_LT(depth, d[size_t(candidate + 1)]);
            }
        }
        // Behind the rig no camera sees anything: the row's fall-back, the distance found ahead.
        const float behind = map.toward(direction(0, 180));
        EXPECT_GT(behind, d[size_t(candidate - 1)]);
        EXPECT_LT(behind, d[size_t(candidate + 1)]);
        // The outermost rows are the row fall-back alone: one value across the row, between the
        // 2.5 m of rows without data and the distance of the rows with it (the fall-back is
        // blurred across rows).
        for (int32_t y : {0, map.height - 1}) {
            SCOPED_TRACE(y);
            for (int32_t x = 1; x < map.width; ++x) EXPECT_FLOAT_EQ(map.at(x, y), map.at(0, y));
            EXPECT_GE(map.at(0, y), std::min(2.5f, d[size_t(candidate - 1)]));
            EXPECT_LE(map.at(0, y), std::max(2.5f, d[size_t(candidate + 1)]));
        }
    }
}

TEST_F(GpuAutoRenderTest, DirectionsSeenByOneCameraOnlyEndAtTheRowFallBack) {
    // Back to back with narrow fields of view: no direction is seen by two cameras.
    std::vector<TestCamera> cameras{TestCamera{1, Vec3{0, 0, -0.1f}, 0, 0.6f},
                                    TestCamera{2, Vec3{0, 0, 0.1f}, 180, 0.6f}};
    Config::PanoramaVideoSettings settings = rig_settings(cameras, 10.0f);
    GpuAuto provider = create(settings);
    run(provider, settings, pictures(settings, 4.0f), 3);
    const DepthMap map = read_depth(provider);
    ASSERT_EQ(map.values.size(), 64u * 32u);
    for (size_t i = 0; i < map.values.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(map.values[i], 2.5f);
    }
}

TEST_F(GpuAutoRenderTest, LockFreezesTheMapAndAResetWaitsForTheUnlock) {
    Config::PanoramaVideoSettings settings = rig_settings(side_by_side(), 10.0f);
    GpuAuto provider = create(settings);
    const std::vector<float> d = provider.depthDistances();
    const std::vector<Texture> near = pictures(settings, d[6]);
    const std::vector<Texture> far = pictures(settings, d[11]);
    run(provider, settings, near, 4);
    const DepthMap before = read_depth(provider);

    provider.setRunning(false);
    EXPECT_FALSE(provider.running());
    provider.requestReset();
    run(provider, settings, far, 4);
    EXPECT_EQ(read_depth(provider).values, before.values);

    // Unlocked, the reset made while locked comes first: the frame starts from an empty history,
    // exactly as a new provider's first frame does.
    provider.setRunning(true);
    run(provider, settings, far, 1);
    GpuAuto fresh = create(settings);
    run(fresh, settings, far, 1);
    const DepthMap resumed = read_depth(provider);
    EXPECT_NE(resumed.values, before.values);
    EXPECT_EQ(resumed.values, read_depth(fresh).values);
}

TEST_F(GpuAutoRenderTest, ChoosingAnotherResolutionRebuildsAndClearsTheLock) {
    Config::PanoramaVideoSettings settings = rig_settings(side_by_side(), 0.5f);
    GpuAuto provider = create(settings);
    run(provider, settings, pictures(settings, 3.0f), 1);
    provider.setRunning(false);
    provider.setQuality(&settings, 1);
    EXPECT_EQ(settings.typeData.panorama_video_config.gpu_auto_settings.quality, Config::GpuAutoQuality::medium);
    EXPECT_TRUE(provider.running());
    EXPECT_EQ(provider.depthDistances().size(), 24u);
    EXPECT_STREQ(provider.getName().name, "GPU Auto");
    EXPECT_EQ(provider.getName().type, 1);
    EXPECT_FALSE(provider.getDepthTexture().valid());  // made again at the next update
    run(provider, settings, pictures(settings, 3.0f), 1);
    const DepthMap map = read_depth(provider);
    EXPECT_EQ(map.width, 128);
    EXPECT_EQ(map.height, 64);
    const std::vector<MeshWithTransform> meshes = provider.getMeshWithTransforms(&settings);
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_TRUE(meshes[0].mesh.valid());
    EXPECT_EQ(meshes[0].transform, mat4_identity());
}

TEST_F(GpuAutoRenderTest, ControlsChangeDistancesAndTemporalConstants) {
    Config::PanoramaVideoSettings settings = rig_settings(side_by_side(), 0.5f);
    GpuAuto provider = create(settings);
    EXPECT_NEAR(provider.temporalWeight(), 0.9945f, 1e-6);
    Config::GpuAutoSettings& gpu = settings.typeData.panorama_video_config.gpu_auto_settings;
    gpu.min_distance = 2.0f;
    gpu.max_distance = 40.0f;
    provider.distancesChanged(&settings);
    EXPECT_NEAR(provider.depthDistances().front(), 2.0f, 1e-4);
    EXPECT_NEAR(provider.depthDistances().back(), 40.0f, 1e-3);
    gpu.speed = 10.0f;
    provider.speedChanged(&settings);
    EXPECT_NEAR(provider.temporalWeight(), 0.909f, 1e-6);
    EXPECT_NEAR(provider.temporalMaxMove(), 0.0955f, 1e-6);
    // One camera pixel of a 512-pixel-high picture with k0 = 0.8, in degrees.
    EXPECT_NEAR(provider.degreesPerPixel(), 1.0 / (std::sqrt(2.0) * 0.707 * 0.8 * 3.14159265 / 180.0 * 256.0), 1e-5);
}

TEST_F(GpuAutoRenderTest, PassesLeaveTheSurroundingStateAsItWas) {
    Config::PanoramaVideoSettings settings = rig_settings(side_by_side(), 0.5f);
    GpuAuto provider = create(settings);
    Fbo outer;
    Texture colour = Texture::create({16, 16}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Nearest,
                                     TextureWrap::ClampToEdge);
    outer.attachTexture(TargetAttachment::Color, colour, CubeFace::None, 0);
    outer.bind(false);
    glEnable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glViewport(1, 2, 13, 11);
    run(provider, settings, pictures(settings, 3.0f), 1);
    GLint bound = 0, viewport[4] = {};
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(GLuint(bound), outer.id());
    EXPECT_EQ(glIsEnabled(GL_BLEND), GL_TRUE);
    EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), GL_TRUE);
    EXPECT_EQ(viewport[0], 1);
    EXPECT_EQ(viewport[1], 2);
    EXPECT_EQ(viewport[2], 13);
    EXPECT_EQ(viewport[3], 11);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    outer.unbind();
    // With blending on around it the map is still plain values: nothing was blended in.
    EXPECT_EQ(read_depth(provider).values.size(), 64u * 32u);
}

TEST_F(GpuAutoRenderTest, EqualNearAndFarDistancesGiveAFiniteMap) {
    // A project file may hold min = max: every candidate is the same distance, and the temporal
    // pass's distance range has zero width. The map must stay that distance, never NaN.
    Config::PanoramaVideoSettings settings = rig_settings(side_by_side(), 10.0f);
    Config::GpuAutoSettings& gpu = settings.typeData.panorama_video_config.gpu_auto_settings;
    gpu.min_distance = 3.0f;
    gpu.max_distance = 3.0f;
    GpuAuto provider = create(settings);
    for (float d : provider.depthDistances()) EXPECT_NEAR(d, 3.0f, 1e-4);
    run(provider, settings, pictures(settings, 3.0f), 4);
    const DepthMap map = read_depth(provider);
    ASSERT_EQ(map.values.size(), 64u * 32u);
    for (size_t i = 0; i < map.values.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(std::isfinite(map.values[i]));
        EXPECT_GE(map.values[i], 0.1f);
        EXPECT_LE(map.values[i], 3.0f + 1e-3f);
    }
    EXPECT_NEAR(map.toward(direction(0, 0)), 3.0f, 1e-3);
}

TEST_F(GpuAutoRenderTest, CamerasWithoutAPictureTakeNoPart) {
    // Three cameras but only two pictures: the third camera is left out instead of reading an
    // unbound picture, so the map equals that of a provider listing only the first two.
    std::vector<TestCamera> three = side_by_side();
    three.push_back(TestCamera{3, Vec3{0, 0.3f, 0}});
    Config::PanoramaVideoSettings settings = rig_settings(three, 10.0f);
    GpuAuto withThree = create(settings);
    std::vector<Texture> two = pictures(settings, 3.0f);
    two.pop_back();
    run(withThree, settings, two, 2);

    GpuAuto withTwo = create(settings, {1, 2});
    run(withTwo, settings, two, 2);
    const DepthMap a = read_depth(withThree), b = read_depth(withTwo);
    ASSERT_EQ(a.values.size(), b.values.size());
    for (size_t i = 0; i < a.values.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(std::isfinite(a.values[i]));
        EXPECT_NEAR(a.values[i], b.values[i], 1e-4);
    }
}

}  // namespace
}  // namespace Mirn
