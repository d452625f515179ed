// The stitched sphere drawn on llvmpipe into a 4-sample target and into a single-sample one, as
// the station draws a view whose samples it takes as all alike: resolved, the 4-sample picture
// must be the single-sampled one within a level in every pixel, with the eye off the sphere's
// centre and where the cameras leave the sky showing (a pixel that two of the sphere's triangles
// share is shaded alike for both, kept or left to the sky alike). And a picture is read at the
// level of detail of its own lens mapping up to the edge of what the camera sees: mipmapped, it
// paints what it paints with one level where each texel covers several pixels, also in the
// pixels at the edge whose neighbours the camera does not see.

#include <glad/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

#include "entity/entity_context.h"
#include "entity/panorama/video_cube.h"
#include "graphics/gl/global.h"
#include "graphics/target/renderbuffer.h"
#include "panorama_fixture.h"
#include "processing/geometry/sphere_geometry.h"

namespace Mirn {
namespace {

using TestUtil::perspective;
using TestUtil::StillCapture;
using TestUtil::test_stream;

constexpr int32_t kWidth = 128, kHeight = 72;

// A camera of the rig: lens r = theta, turned by `yaw` degrees about the vertical and `pitch`
// about its x axis, seeing out to `maxTheta` radians.
Config::CameraRigSettingsView fisheye(int32_t no, float yaw, float pitch, float maxTheta) {
    Config::CameraRigSettingsView view;
    view.no = no;
    view.k = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    view.rotation = Rotation::fromEulerDegrees(Vec3{pitch, yaw, 0.0f});
    view.max_theta = maxTheta;
    return view;
}

struct Scene {
    const char* what;
    std::vector<Config::CameraRigSettingsView> cameras;
    bool colourWork = false;  // contrast, brightness, gains and vignetting compensation
    Vec3 towards;             // the view's direction from the eye
};

const Scene kScenes[] = {
    {"four cameras whose cones only touch",
     {fisheye(1, 0, 0, 0.785398f), fisheye(2, 90, 0, 0.785398f), fisheye(3, 180, 0, 0.785398f),
      fisheye(4, 270, 0, 0.785398f)},
     false, Vec3{0.7f, -0.25f, -0.7f}},
    {"six cameras with gaps (culled per point)",
     {fisheye(1, 0, 10, 0.6f), fisheye(2, 60, -10, 0.6f), fisheye(3, 120, 10, 0.6f), fisheye(4, 180, -10, 0.6f),
      fisheye(5, 240, 10, 0.6f), fisheye(6, 300, -10, 0.6f)},
     false, Vec3{0.5f, 0.1f, -0.85f}},
    {"one camera with colour work, its edge in view", {fisheye(1, 0, 0, 0.9f)}, true, Vec3{0.6f, -0.3f, -0.75f}},
    {"one camera with colour work filling the view", {fisheye(1, 0, 0, 3.0f)}, true, Vec3{0.1f, -0.3f, -0.95f}},
    {"one camera filling the view", {fisheye(1, 0, 0, 3.0f)}, false, Vec3{0.1f, -0.3f, -0.95f}},
};

Config::PanoramaVideoSettings rig_of(const Scene& scene) {
    Config::PanoramaVideoSettings settings;
    settings.type = Config::PanoramaVideoType::panorama_video_config;
    Config::PanoramaVideoPanoramaVideoConfig& stitched = settings.typeData.panorama_video_config;
    for (const Config::CameraRigSettingsView& view : scene.cameras) {
        settings.streams.push_back(test_stream(view.no));
        stitched.camera_rig.views.push_back(view);
    }
    if (scene.colourWork) {
        settings.basic_color_adjustments = true;
        settings.contrast = 1.4f;
        settings.brightness = 1.1f;
        settings.gain = Vec3{1.1f, 1.0f, 0.9f};
        stitched.camera_rig.views[0].color_gain = Vec3{0.95f, 1.05f, 1.0f};
        settings.streams[0].typeData.video.crop.vignetting_compensation = 0.8f;
    }
    return settings;
}

// A camera's picture, 64 x 48: sharp squares of 8 texels in a tint of the camera's own over a
// ramp, so that every blend and every level of detail shows. Mipmapped as a live picture is, or
// one level.
Texture camera_picture(int32_t camera, bool mipmapped) {
    constexpr int32_t w = 64, h = 48;
    std::vector<uint8_t> bytes(static_cast<size_t>(w) * h * 4);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = &bytes[(static_cast<size_t>(y) * w + x) * 4];
            const bool light = ((x / 8) + (y / 8)) % 2 == 0;
            p[0] = static_cast<uint8_t>(light ? 220 : 30 + 2 * x);
            p[1] = static_cast<uint8_t>(light ? 200 - 3 * y : 40);
            p[2] = static_cast<uint8_t>(40 + 35 * camera);
            p[3] = 255;
        }
    }
    Texture t = Texture::create({w, h}, TextureType::Tex2d, TextureFormat::RGBA,
                                mipmapped ? TextureFilter::Mipmap : TextureFilter::Linear, TextureWrap::ClampToEdge);
    t.upload(bytes);
    if (mipmapped) t.generateMipmaps();
    return t;
}

class VideoCubeSamplesTest : public TestUtil::PanoramaRenderTest {
protected:
    void SetUp() override {
        TestUtil::PanoramaRenderTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        // The station's target formats: SRGBA colour (4 samples, or 1), 32F depth with stencil.
        for (int32_t samples : {4, 0}) {
            Target& t = samples == 4 ? multi_ : single_;
            t = Target::fromRenderbuffer(RenderbufferHandle::create({kWidth, kHeight}, TextureFormat::SRGBA, samples),
                                         TextureFormat::DepthStencil32F8);
            ASSERT_TRUE(t.valid());
        }
        resolved_ = Target::fromRenderbuffer(RenderbufferHandle::create({kWidth, kHeight}, TextureFormat::SRGBA, 0),
                                             TextureFormat::DepthStencil32F8);
    }
    void TearDown() override {
        multi_ = Target();
        single_ = Target();
        resolved_ = Target();
        TestUtil::PanoramaRenderTest::TearDown();
    }

    // The view from `eye` towards the scene's direction drawn into `target` with the station's
    // conventions (reversed depth, greater wins, over a cleared colour), read back resolved.
    std::vector<uint8_t> draw(const Scene& scene, Target& target, bool mipmapped, Vec3 eye) {
        Config::PanoramaVideoSettings settings = rig_of(scene);
        std::vector<std::unique_ptr<StillCapture>> captures;
        VideoCaptureList list;
        for (const Config::CameraRigSettingsView& view : scene.cameras) {
            captures.push_back(std::make_unique<StillCapture>(engine_, view.no, camera_picture(view.no, mipmapped)));
            list.push_back(captures.back().get());
        }
        VideoCube cube = VideoCube::create(&engine_, &settings, nullptr, nullptr, false);
        EXPECT_TRUE(cube.isValid());
        UpdateContext update;
        cube.update(&update, mat4_identity(), nullptr, &settings, TestUtil::frame_pictures(list, settings));

        glBindFramebuffer(GL_FRAMEBUFFER, target.framebufferId());
        glViewport(0, 0, kWidth, kHeight);
        glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
        set_depth_test(true);
        set_depth_func(DepthFunc::Greater);
        set_depth_write(true);
        set_clear_depth(0.0f);
        set_clear_color({0.1f, 0.2f, 0.3f, 1.0f});
        clear_buffers();
        Vec3 up{0, 1, 0};
        const Mat4 view = mat4_look_at(eye, Vec3{eye.x + scene.towards.x, eye.y + scene.towards.y, eye.z + scene.towards.z}, up);
        Mat4 projection = perspective(1.2f, static_cast<float>(kWidth) / kHeight, 0.1f, 100.0f);
        // Reversed depth in 0..1 (near 1, far 0), as the desktop camera's projection.
        projection[10] = 0.0f;
        projection[14] = 0.1f;
        DrawContext context;
        context.stereoMode = StereoPass::everyEye;
        context.viewport = Vec4i{0, 0, kWidth, kHeight};
        set_view_and_projection(context, view, projection);
        cube.draw(&context, mat4_identity(), mat4_mul(projection, view), &settings, TestUtil::pictures_of(list, settings));
        glBlitNamedFramebuffer(target.framebufferId(), resolved_.framebufferId(), 0, 0, kWidth, kHeight, 0, 0, kWidth,
                               kHeight, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, resolved_.framebufferId());
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
        return out;
    }

    Target multi_, single_, resolved_;
};

// How two pictures differ: the largest channel difference, the pixels beyond 1 and the first.
std::string difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int* largest) {
    *largest = 0;
    int beyond = 0;
    std::ostringstream first;
    for (size_t i = 0; i < a.size(); i += 4) {
        int worst = 0;
        for (size_t c = 0; c < 3; ++c) worst = std::max(worst, std::abs(a[i + c] - b[i + c]));
        *largest = std::max(*largest, worst);
        if (worst > 1 && beyond++ == 0) {
            const size_t p = i / 4;
            first << " (first at " << p % kWidth << ", " << p / kWidth << ": " << int(a[i]) << " " << int(a[i + 1]) << " "
                  << int(a[i + 2]) << " against " << int(b[i]) << " " << int(b[i + 1]) << " " << int(b[i + 2]) << ")";
        }
    }
    return std::to_string(beyond) + " pixels beyond 1" + first.str();
}

// The eye 1 m above the centre and 0.4 m aside of a sphere of 7.5 m (the stitch distance).
constexpr Vec3 kEye{0.4f, 1.0f, 0.3f};

TEST_F(VideoCubeSamplesTest, TheResolvedPictureIsTheSingleSampledOne) {
    for (const Scene& scene : kScenes) {
        for (const Vec3 eye : {kEye, Vec3{}}) {
            SCOPED_TRACE(std::string(scene.what) + (eye.y == 0.0f ? ", from the centre" : ""));
            const std::vector<uint8_t> four = draw(scene, multi_, true, eye);
            const std::vector<uint8_t> one = draw(scene, single_, true, eye);
            int largest = 0;
            const std::string text = difference(four, one, &largest);
            EXPECT_LE(largest, 1) << text;
        }
    }
}

TEST_F(VideoCubeSamplesTest, APictureIsReadAtTheLevelOfDetailOfItsLensUpToItsEdge) {
    for (const Scene& scene : kScenes) {
        for (Target* target : {&multi_, &single_}) {
            SCOPED_TRACE(std::string(scene.what) + (target == &multi_ ? ", 4 samples" : ", 1 sample"));
            const std::vector<uint8_t> mipmapped = draw(scene, *target, true, kEye);
            const std::vector<uint8_t> oneLevel = draw(scene, *target, false, kEye);
            int largest = 0;
            const std::string text = difference(mipmapped, oneLevel, &largest);
            EXPECT_LE(largest, 1) << text;
        }
    }
}

// How the cube draws the sphere seen from inside: with the interpolated points only where they
// give the picture of the lines of sight (the eye on the cameras' centre, nothing working on the
// colour, one camera seeing all of the view), along the lines of sight elsewhere (from the eye,
// or their direction alone from the cameras' centre), and not as a view without edges when the
// view is no perspective one.
TEST_F(VideoCubeSamplesTest, TheInterpolatedPointsAreKeptWhereTheyGiveTheSamePicture) {
    Mat4 orthographic = mat4_identity();
    orthographic[0] = orthographic[5] = 0.1f;
    orthographic[10] = -0.01f;
    Mat4 projection = perspective(1.2f, static_cast<float>(kWidth) / kHeight, 0.1f, 100.0f);
    projection[10] = 0.0f;
    projection[14] = 0.1f;
    const Mat4 perspectiveView = mat4_mul(projection, mat4_look_at(Vec3{}, Vec3{0.1f, -0.3f, -0.95f}, Vec3{0, 1, 0}));
    const Mat4 backwards = mat4_mul(projection, mat4_look_at(Vec3{}, Vec3{0.1f, -0.3f, 0.95f}, Vec3{0, 1, 0}));
    const struct {
        const char* what;
        float maxTheta;
        bool colourWork;
        Vec3 eye;
        Mat4 viewProjection;
        bool edgeFree;
        int32_t sphereRays;
    } cases[] = {
        {"one camera filling the view from its centre", 3.0f, false, Vec3{}, perspectiveView, true, 0},
        {"the same from beside the centre", 3.0f, false, Vec3{0.0f, 1.0f, 0.0f}, perspectiveView, true, 1},
        {"the same with colour work", 3.0f, true, Vec3{}, perspectiveView, true, 2},
        {"its disc edge in view", 0.9f, false, Vec3{}, perspectiveView, true, 2},
        {"looking where it does not see", 3.0f, false, Vec3{}, backwards, true, 2},
        {"an orthographic view", 3.0f, false, Vec3{}, orthographic, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene{c.what, {fisheye(1, 0, 0, c.maxTheta)}, c.colourWork, Vec3{}};
        Config::PanoramaVideoSettings settings = rig_of(scene);
        std::vector<int32_t> ids{1};
        Sphere sphere = Sphere::New::create(&engine_, settings);
        VideoCube::DrawInputs in;
        in.viewProjection = mat4_mul(c.viewProjection, mat4_translation(Vec3{-c.eye.x, -c.eye.y, -c.eye.z}));
        in.ids = &ids;
        in.textures = {camera_picture(1, true)};
        in.settings = &settings;
        in.flags = video_shader_flags(settings, false, false);
        in.meshes = sphere.getMeshWithTransforms(&settings);
        glViewport(0, 0, kWidth, kHeight);
        EXPECT_EQ(VideoCube::findSphereRays(in, c.eye), c.edgeFree);
        EXPECT_EQ(in.sphereRays, c.sphereRays);
    }
}

}  // namespace
}  // namespace Mirn
