// The video cube's construction from the settings: stream lists per eye, duplicate ids, views
// added for streams without one, the geometry fallback, program rebuilds, space sharing and
// the clone streams whose texture it does not update.

#include "../../config/log_capture.h"
#include "entity/entity_context.h"
#include "entity/panorama/panorama_video.h"
#include "entity/panorama/video_cube.h"
#include "graphics/shader/shader_factory.h"
#include "panorama_fixture.h"

namespace Mirn {
namespace {

using TestUtil::frame_pictures;
using TestUtil::pictures_of;
using TestUtil::solid_texture;
using TestUtil::StillCapture;
using TestUtil::test_stream;
using Type = Config::PanoramaVideoStreamCaptureVideoType;

// Adds nothing to the base fixture: the engine the tests hand to create() and the pixel checks
// come from there, and the name only groups the tests.
class VideoCubeTest : public TestUtil::PanoramaRenderTest {};

// Starts from the common test stream and changes nothing but the eye, so differences between the
// lists come from visibility alone.
Config::PanoramaVideoStream eye_stream(int32_t id, StereoEye eye) {
    Config::PanoramaVideoStream s = test_stream(id);
    s.typeData.video.visible_in_eye = eye;
    return s;
}

TEST_F(VideoCubeTest, StreamListsPerEyeAndDuplicateIds) {
    TestUtil::LogCapture log;
    Config::PanoramaVideoSettings settings;
    // Id 2 appears twice, for the left eye and then for the right. The first entry wins, so 2 ends
    // up in the left list and not in the right one. Id 4 is visible to no eye, yet still counts
    // among the cube's streams.
    settings.streams = {eye_stream(1, StereoEye::both), eye_stream(2, StereoEye::left), eye_stream(2, StereoEye::right),
                        eye_stream(3, StereoEye::right), eye_stream(4, StereoEye::none)};
    VideoCube cube = VideoCube::create(&engine_, &settings, nullptr, nullptr, false);
    ASSERT_TRUE(cube.isValid());
    EXPECT_EQ(cube.streamIds(), (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(cube.leftIds(), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(cube.rightIds(), (std::vector<int32_t>{1, 3}));
    // The exact count matters: the one repeated id is reported once, not once for each list that
    // is built.
    EXPECT_EQ(log.count("Got duplicate stream ids: 2", "error"), 1);
    EXPECT_EQ(cube.getRendererType(), Config::PanoramaVideoType::panorama_video_config);
    EXPECT_NE(cube.getFrameCacheManager(), nullptr);
}

TEST_F(VideoCubeTest, NoStreamsNoCube) {
    TestUtil::LogCapture log;
    Config::PanoramaVideoSettings settings;
    // Without streams create() still returns an object, and callers have to ask isValid() before
    // they use it.
    EXPECT_FALSE(VideoCube::create(&engine_, &settings, nullptr, nullptr, true).isValid());
    EXPECT_TRUE(log.has("Can't have a video cube when there are no streams", "error"));
}

TEST_F(VideoCubeTest, ViewsAreAddedAndLaidOutOnlyWithTheLayoutFlag) {
    for (bool layout : {false, true}) {
        SCOPED_TRACE(layout);
        Config::PanoramaVideoSettings settings;
        // No views are given, so the four found below are written into the caller's settings by
        // create(). That happens with and without the flag; the flag decides only how they are
        // turned and which lens they get.
        settings.streams = {test_stream(1), test_stream(2), test_stream(3), test_stream(4)};
        VideoCube cube = VideoCube::create(&engine_, &settings, nullptr, nullptr, layout);
        const auto& views = settings.typeData.panorama_video_config.camera_rig.views;
        ASSERT_EQ(views.size(), 4u);
        // With the layout the second of four cameras stands a quarter turn round, at -90 degrees;
        // without it the added view stays unturned and keeps a first lens coefficient of 1.
        EXPECT_NEAR(views[1].rotation.toEulerDeg().y, layout ? -90.0f : 0.0f, 1e-4);
        EXPECT_FLOAT_EQ(views[1].k[0], layout ? 4.0f : 1.0f);
    }
}

TEST_F(VideoCubeTest, AutoGeometryFallsBackToTheSphere) {
    TestUtil::LogCapture log;
    Config::PanoramaVideoSettings settings;
    settings.streams = {test_stream(1)};
    settings.typeData.panorama_video_config.geometry = GeometryType::auto_;
    VideoCube cube = VideoCube::create(&engine_, &settings, nullptr, nullptr, false);
    // The replacement is written back into the settings passed in, so whoever reads them
    // afterwards sees the sphere as well.
    EXPECT_EQ(settings.typeData.panorama_video_config.geometry, GeometryType::sphere);
    EXPECT_EQ(log.count("Specified geometry not found, setting to Sphere", "warn"), 1);
    // One provider of each kind; none reports `auto`.
    for (int32_t type : {0, 3, 4}) {
        SCOPED_TRACE(type);
        // An assertion rather than an expectation, because the next line dereferences the
        // provider.
        ASSERT_NE(cube.getGeometryProvider(type), nullptr);
        EXPECT_EQ(cube.getGeometryProvider(type)->getName().type, type);
    }
    // A lookup by a type that has no provider returns null and logs an error; the fallback to the
    // sphere belongs to construction, not to this call.
    EXPECT_EQ(cube.getGeometryProvider(2), nullptr);
    EXPECT_TRUE(log.has("Unable to find specified geometry", "error"));
    // A geometry changed to one without provider after construction: nothing is drawn.
    settings.typeData.panorama_video_config.geometry = GeometryType::auto_;
    // The picture is plain red, so that anything drawn over the centre would differ from the
    // background.
    StillCapture capture(engine_, 1, solid_texture(255, 0, 0));
    DrawContext context;
    cube.draw(&context, mat4_identity(), TestUtil::view_projection_towards(Vec3{0, 0, -1}), &settings, pictures_of({&capture}, settings));
    EXPECT_TRUE(isBackground(centre()));
}

TEST_F(VideoCubeTest, ProgramsAreRebuiltOnlyWhenASwitchChanges) {
    Config::PanoramaVideoSettings settings;
    settings.streams = {test_stream(1)};
    VideoCube cube = VideoCube::create(&engine_, &settings, nullptr, nullptr, false);
    StillCapture capture(engine_, 1, solid_texture(10, 10, 10));
    const VideoCaptureList captures{&capture};
    // One build makes three programs, so every rebuild below moves the counter by 3: 3, 6, 9, 12,
    // 15.
    EXPECT_EQ(cube.programBuilds(), 3);
    UpdateContext update;
    // Ten updates with unchanged settings: the switches may be compared on each update, but an
    // equal set must not build again.
    for (int i = 0; i < 10; ++i) cube.update(&update, mat4_identity(), nullptr, &settings, frame_pictures(captures, settings));
    EXPECT_EQ(cube.programBuilds(), 3);
    settings.grayscale = true;
    cube.update(&update, mat4_identity(), nullptr, &settings, frame_pictures(captures, settings));
    EXPECT_EQ(cube.programBuilds(), 6);
    settings.grayscale = false;
    // Going back to an earlier set is a change too. The counter rises from 6 to 9 although the
    // cube has had these switches before.
    cube.update(&update, mat4_identity(), nullptr, &settings, frame_pictures(captures, settings));
    EXPECT_EQ(cube.programBuilds(), 9);
    // Identical switch sets share one compiled program in the factory.
    const size_t programs = engine_.shaderFactory().size();
    // The settings now match the first cube's current switches, so a second cube finds its
    // programs in the factory and the factory does not grow.
    VideoCube other = VideoCube::create(&engine_, &settings, nullptr, nullptr, false);
    EXPECT_EQ(engine_.shaderFactory().size(), programs);
    // Space sharing with no other cube: the list stays empty and nothing is rebuilt.
    settings.typeData.panorama_video_config.use_space_sharing = true;
    cube.update(&update, mat4_identity(), nullptr, &settings, frame_pictures(captures, settings));
    EXPECT_TRUE(cube.sharing().empty());
    EXPECT_EQ(cube.programBuilds(), 9);
    // The one camera's vignetting compensation turned on and off changes the define lines (the
    // gamma correction's round trip is left out only without it); a new strength does not.
    Config::CropData& crop = settings.streams[0].typeData.video.crop;
    // `crop` refers into the first stream, so the stream list must not be resized while it is in
    // use.
    crop.vignetting_compensation = 0.2f;
    cube.update(&update, mat4_identity(), nullptr, &settings, frame_pictures(captures, settings));
    EXPECT_EQ(cube.programBuilds(), 12);
    // From 0.2 to 0.3 the compensation stays on, so the define lines are the same and the count
    // stays at 12.
    crop.vignetting_compensation = 0.3f;
    cube.update(&update, mat4_identity(), nullptr, &settings, frame_pictures(captures, settings));
    EXPECT_EQ(cube.programBuilds(), 12);
    crop.vignetting_compensation = 0.0f;
    cube.update(&update, mat4_identity(), nullptr, &settings, frame_pictures(captures, settings));
    EXPECT_EQ(cube.programBuilds(), 15);
}

// When the gamma correction would only take one camera's colour there and back, the define line
// says so and the program leaves it out; any stage between, a second camera or no correction at
// all keeps the line at 0.
TEST_F(VideoCubeTest, TheGammaRoundTripOfOneCameraIsLeftOut) {
    struct Case {
        const char* what;
        // Applied to settings with one plain stream. The first case changes nothing and expects
        // the line, so gamma correction is on by default.
        std::function<void(Config::PanoramaVideoSettings&)> change;
        bool left;
    };
    const std::string on = shader_define("GAMMA_ROUND_TRIP_ONLY", 1);
    for (const Case& c : std::initializer_list<Case>{
             {"one camera", [](Config::PanoramaVideoSettings&) {}, true},
             {"two cameras", [](Config::PanoramaVideoSettings& s) { s.streams.push_back(test_stream(2)); }, false},
             {"no gamma correction",
              [](Config::PanoramaVideoSettings& s) { s.typeData.panorama_video_config.use_gamma_correction = false; }, false},
             {"vignetting compensation",
              [](Config::PanoramaVideoSettings& s) { s.streams[0].typeData.video.crop.vignetting_compensation = 0.1f; },
              false},
             {"basic colour adjustments", [](Config::PanoramaVideoSettings& s) { s.basic_color_adjustments = true; }, false},
             {"a tone curve", [](Config::PanoramaVideoSettings& s) { s.use_curve = true; }, false},
             {"a chroma key", [](Config::PanoramaVideoSettings& s) { s.use_chroma_key = true; }, false},
         }) {
        SCOPED_TRACE(c.what);
        Config::PanoramaVideoSettings settings;
        settings.streams = {test_stream(1)};
        c.change(settings);
        std::vector<int32_t> ids;
        // Collected after the change, so that the camera added by the second case is among the ids
        // too.
        for (const Config::PanoramaVideoStream& s : settings.streams) ids.push_back(s.id);
        const std::vector<std::string> lines = VideoCube::programDefines(settings, ids, 0, false, false);
        // Whole lines are compared: a define with the value 0 is a different string, so it counts
        // as not found.
        EXPECT_EQ(std::find(lines.begin(), lines.end(), on) != lines.end(), c.left);
    }
}

TEST_F(VideoCubeTest, CloneStreamsWithoutTheirOwnTextureAreNotUpdated) {
    Config::PanoramaVideoSettings settings;
    settings.streams = {test_stream(1, Type::clone), test_stream(2, Type::clone), test_stream(3, Type::unspecified)};
    // Of the two clones only the second has a texture of its own; the third stream is of another
    // type and is not updated either.
    settings.streams[1].typeData.video.capture.implData.clone().use_texture = true;
    VideoCube cube = VideoCube::create(&engine_, &settings, nullptr, nullptr, false);
    StillCapture a(engine_, 1, solid_texture(1, 1, 1)), b(engine_, 2, solid_texture(1, 1, 1)),
        c(engine_, 3, solid_texture(1, 1, 1));
    UpdateContext update;
    // The return value is the number of captures updated, here the second one alone.
    EXPECT_EQ(pump_stream_transfers({&a, &b, &c}, &settings, update.time), 1);
    EXPECT_EQ(a.transfer().updates, 0);
    EXPECT_EQ(b.transfer().updates, 1);
    EXPECT_EQ(c.transfer().updates, 0);
}

TEST_F(VideoCubeTest, SpaceSharingListsTheOtherCubesNearestFirst) {
    // Three stitched videos under one root, 3 m and 1 m from the first.
    Config::EntitySettings root;
    root.type = Config::EntityType::entity;
    auto video = [](const char* name, Vec3 position) {
        Config::EntitySettings e;
        e.id = name;
        e.type = Config::EntityType::panorama_video;
        e.position = position;
        // A reference into `e`, so the stream and the sharing switch set through it are part of
        // the entity returned.
        Config::PanoramaVideoSettings& pv = e.typeData.panorama_video().pv;
        pv.streams = {test_stream(1)};
        pv.typeData.panorama_video_config.use_space_sharing = true;
        return e;
    };
    // The list is complete before the loop below, which passes the address of each child to
    // create(); growing it later could move the children.
    root.children = {video("A", Vec3{0, 0, 0}), video("B", Vec3{3, 0, 0}), video("C", Vec3{0, 1, 0})};
    Entity rootEntity(&engine_, &root);
    std::vector<PanoramaVideo*> videos;
    for (Config::EntitySettings& child : root.children) {
        auto made = PanoramaVideo::create(&engine_, &child);
        // The raw pointer is taken before the move, which leaves `made` empty. From then on the
        // root entity owns the video and keeps the pointer usable.
        videos.push_back(static_cast<PanoramaVideo*>(made.get()));
        rootEntity.addChild(std::move(made));
    }
    UpdateContext update;
    rootEntity.updateRecursive(&update, mat4_identity());
    // In a first pass a video can be updated before its siblings have their place in the world, so
    // the lists are read after a second one.
    rootEntity.updateRecursive(&update, mat4_identity());  // every world matrix known
    auto* cube = dynamic_cast<VideoCube*>(videos[0]->getVideoRenderer());
    ASSERT_NE(cube, nullptr);
    // Two entries for three videos: a cube does not list itself.
    ASSERT_EQ(cube->sharing().size(), 2u);
    // C, 1 m above A, comes before B at 3 m although B is the earlier child, so the order is by
    // distance and not by position in the tree.
    EXPECT_FLOAT_EQ(cube->sharing()[0].distance, 1.0f);
    EXPECT_FLOAT_EQ(cube->sharing()[0].position.y, 1.0f);
    EXPECT_FLOAT_EQ(cube->sharing()[1].distance, 3.0f);
}

}  // namespace
}  // namespace Mirn
