// The video cube's program variants and the uniforms its draw sets, on llvmpipe: every variant the
// cube reaches (one camera, two, six culled per point; the sphere seen from its centre, from off
// its centre and without an eye, the lines-of-sight programs, the footprint groups' programs and
// a geometry that is no sphere; seams, space sharing, the colour stages, placement ids) is drawn
// through the real cube, and none logs "Unable to get uniform location": no uniform is set that
// the variant left out; nor from a program built before its settings changed, and a seam shows
// as a seam also seen from inside.

#include <glad/gl.h>

#include <functional>
#include <string>
#include <vector>

#include "entity/entity_context.h"
#include "entity/panorama/video_cube.h"
#include "graphics/log_capture.h"
#include "panorama_fixture.h"

namespace Mirn {
namespace {

using TestUtil::frame_pictures;
using TestUtil::perspective;
using TestUtil::pictures_of;
using TestUtil::solid_texture;
using TestUtil::StillCapture;
using TestUtil::test_stream;

constexpr const char* kWarning = "Unable to get uniform location";

// `count` cameras around the vertical, each lens r = theta out to 1.2 rad, one stream each.
Config::PanoramaVideoSettings ring_of(int32_t count) {
    Config::PanoramaVideoSettings settings;
    settings.type = Config::PanoramaVideoType::panorama_video_config;
    Config::PanoramaVideoPanoramaVideoConfig& stitched = settings.typeData.panorama_video_config;
    stitched.use_gamma_correction = false;
    for (int32_t id = 1; id <= count; ++id) {
        settings.streams.push_back(test_stream(id));
        Config::CameraRigSettingsView view;
        view.no = id;
        view.k = {1, 0, 0, 0, 0};
        view.max_theta = 1.2f;
        view.rotation = Rotation::fromEulerDegrees(Vec3{0.0f, 360.0f * static_cast<float>(id - 1) / count, 0.0f});
        stitched.camera_rig.views.push_back(view);
    }
    return settings;
}

void add_seam(Config::PanoramaVideoSettings& settings, int32_t a, int32_t b, float amount) {
    Config::StitchAdjustment seam;
    seam.cam_id_1 = a;
    seam.cam_id_2 = b;
    seam.adjustment = amount;
    settings.typeData.panorama_video_config.stitch_adjustments.push_back(seam);
}

// How the view is drawn: from the sphere's centre or off it (the lines-of-sight programs), or
// with no eye known (the interpolated points).
enum class View { centre, offCentre, noEye };

class VideoCubeUniformsTest : public TestUtil::PanoramaRenderTest {
protected:
    // The captures of the settings' streams: a solid picture each, with an id picture when
    // `placementIds` (its cameras then write placement ids).
    void makeCaptures(const Config::PanoramaVideoSettings& settings, bool placementIds) {
        captures_.clear();
        list_.clear();
        for (const Config::PanoramaVideoStream& stream : settings.streams) {
            const uint8_t level = static_cast<uint8_t>(40 * stream.id);
            captures_.push_back(std::make_unique<StillCapture>(engine_, stream.id, solid_texture(level, 255 - level, 60),
                                                               placementIds ? engine_.defaultIdTexture() : Texture()));
            list_.push_back(captures_.back().get());
        }
    }
    // One update and one draw of the view looking along `towards`, as a station's frame.
    void draw(VideoCube& cube, Config::PanoramaVideoSettings& settings, View view, Vec3 towards = Vec3{0.3f, -0.1f, -1.0f}) {
        clear();
        UpdateContext update;
        cube.update(&update, mat4_identity(), nullptr, &settings, frame_pictures(list_, settings));
        DrawContext context;
        context.stereoMode = StereoPass::everyEye;
        context.viewport = Vec4i{0, 0, kSize, kSize};
        const Vec3 eye = view == View::offCentre ? Vec3{0.4f, 1.0f, 0.3f} : Vec3{};
        const Mat4 look = mat4_look_at(eye, Vec3{eye.x + towards.x, eye.y + towards.y, eye.z + towards.z}, Vec3{0, 1, 0});
        const Mat4 projection = perspective(0.9f, 1.0f, 0.05f, 200.0f);
        if (view != View::noEye) set_view_and_projection(context, look, projection);
        cube.draw(&context, mat4_identity(), mat4_mul(projection, look), &settings, pictures_of(list_, settings));
    }

    std::vector<std::unique_ptr<StillCapture>> captures_;
    VideoCaptureList list_;
};

TEST_F(VideoCubeUniformsTest, EveryVariantSetsOnlyUniformsItHas) {
    struct Features {
        const char* what;
        std::function<void(Config::PanoramaVideoSettings&)> set;
        bool placementIds = false;
    };
    const std::vector<Features> features = {
        {"plain", [](Config::PanoramaVideoSettings&) {}},
        {"a seam", [](Config::PanoramaVideoSettings& s) { add_seam(s, 1, 2, 0.8f); }},
        {"space sharing", [](Config::PanoramaVideoSettings& s) { s.typeData.panorama_video_config.use_space_sharing = true; }},
        {"seams and space sharing",
         [](Config::PanoramaVideoSettings& s) {
             add_seam(s, 1, 2, 0.8f);
             add_seam(s, 2, 1, 0.3f);
             s.typeData.panorama_video_config.use_space_sharing = true;
         }},
        {"gamma correction", [](Config::PanoramaVideoSettings& s) { s.typeData.panorama_video_config.use_gamma_correction = true; }},
        {"every colour stage",
         [](Config::PanoramaVideoSettings& s) {
             s.typeData.panorama_video_config.use_gamma_correction = true;
             s.basic_color_adjustments = true;
             s.contrast = 1.2f;
             s.use_chroma_key = true;
             s.use_curve = true;
             s.grayscale = true;
             s.streams[0].typeData.video.crop.vignetting_compensation = 0.5f;
         }},
        {"placement ids", [](Config::PanoramaVideoSettings&) {}, true},
    };
    struct Geometry {
        const char* what;
        GeometryType type;
    };
    const Geometry geometries[] = {{"sphere", GeometryType::sphere}, {"external mesh", GeometryType::external}};
    struct ViewCase {
        const char* what;
        View view;
    };
    const ViewCase views[] = {{"from the centre", View::centre}, {"off the centre", View::offCentre}, {"without an eye", View::noEye}};
    for (int32_t cameras : {1, 2, 6}) {
        for (const Features& f : features) {
            for (const Geometry& g : geometries) {
                SCOPED_TRACE(testing::Message() << cameras << " cameras, " << f.what << ", " << g.what);
                Config::PanoramaVideoSettings settings = ring_of(cameras);
                f.set(settings);
                settings.typeData.panorama_video_config.geometry = g.type;
                makeCaptures(settings, f.placementIds);
                TestUtil::CountingLogCapture log;
                VideoCube cube = VideoCube::create(&engine_, &settings, nullptr, nullptr, false);
                ASSERT_TRUE(cube.isValid());
                for (const ViewCase& v : views) {
                    SCOPED_TRACE(v.what);
                    draw(cube, settings, v.view);
                }
                EXPECT_EQ(log.count(kWarning), 0) << log.all();
            }
        }
    }
}

// A seam or space sharing changed other than through the editor (an undo, a peer, a reload)
// takes effect at the next rebuild of the programs; until then each draw sets the uniforms of
// the stages its program has, never one it lacks, and a seam gone from the settings is gone from
// the picture at once (the program passes over its place), not left at its last values.
TEST_F(VideoCubeUniformsTest, AProgramBuiltBeforeASettingsChangeGetsTheUniformsOfItsOwnStages) {
    // Two cameras with the same view, red and green: equal weights, until a seam moves them.
    Config::PanoramaVideoSettings settings = ring_of(2);
    settings.typeData.panorama_video_config.camera_rig.views[1].rotation = Rotation::identity();
    settings.typeData.panorama_video_config.blend_distance = 1.0f;
    settings.typeData.panorama_video_config.blend_curve = 1.0f;
    captures_.push_back(std::make_unique<StillCapture>(engine_, 1, solid_texture(255, 0, 0)));
    captures_.push_back(std::make_unique<StillCapture>(engine_, 2, solid_texture(0, 255, 0)));
    list_ = {captures_[0].get(), captures_[1].get()};
    VideoCube cube = VideoCube::create(&engine_, &settings, nullptr, nullptr, false);
    struct Step {
        const char* what;
        std::function<void()> change;
        double red, green;  // the share of each camera in the centre pixel
    };
    // The amount 1 maps to 0.9 of the normalised weights.
    const Step steps[] = {
        {"as created", [] {}, 0.5, 0.5},
        {"a seam added by other means", [&] { add_seam(settings, 1, 2, 1.0f); }, 0.5, 0.5},
        {"the programs rebuilt, as the editor does", [&] { cube.rebuildPrograms(&settings); }, 0.9, 0.1},
        {"space sharing on by other means", [&] { settings.typeData.panorama_video_config.use_space_sharing = true; }, 0.9, 0.1},
        {"the seam gone by other means", [&] { settings.typeData.panorama_video_config.stitch_adjustments.clear(); }, 0.5, 0.5},
        {"space sharing off", [&] { settings.typeData.panorama_video_config.use_space_sharing = false; }, 0.5, 0.5},
        {"rebuilt", [&] { cube.rebuildPrograms(&settings); }, 0.5, 0.5},
    };
    for (View view : {View::noEye, View::centre, View::offCentre}) {
        for (const Step& step : steps) {
            SCOPED_TRACE(testing::Message() << step.what << ", view " << static_cast<int>(view));
            step.change();
            TestUtil::CountingLogCapture log;
            draw(cube, settings, view, Vec3{0.0f, 0.0f, -1.0f});
            const std::vector<uint8_t> p = centre();
            EXPECT_NEAR(p[0], 255.0 * step.red, 3.0);
            EXPECT_NEAR(p[1], 255.0 * step.green, 3.0);
            EXPECT_EQ(log.count(kWarning), 0) << log.all();
        }
    }
}

}  // namespace
}  // namespace Mirn
