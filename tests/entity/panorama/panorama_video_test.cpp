// The panorama video entity: inputs made at load, captures through the creation seam (asked
// once per stream), the renderer chosen by type and stream count, the frame cache handed to
// the captures, the per-frame walk over captures by stream id, and its editor's input
// operations.

#include "../../config/log_capture.h"
#include "entity/entity_context.h"
#include "entity/entity_factory.h"
#include "entity/panorama/equirectangular_video.h"
#include "entity/panorama/panorama_video.h"
#include "entity/panorama/video_cube.h"
#include "entity/panorama/virtual_screen.h"
#include "modules/video_capture/frame_cache_manager.h"
#include "panorama_fixture.h"

namespace Mirn {
namespace {

using TestUtil::solid_texture;
using TestUtil::StillCapture;
using TestUtil::test_stream;
using Type = Config::PanoramaVideoStreamCaptureVideoType;

// Builds the entity over a settings record, runs its update and draw steps, and checks captures,
// renderer, log and pixels. The fixture's creator returns still pictures, counts the requests in
// `created` and refuses the ids in `failing`. The constructor already asks for captures and may
// add or remove streams in the record, so `failing` and the record must be complete before it
// runs. After that doUpdate comes before doDraw, as in a real frame. The last two tests take the
// creator out and go through the capture factory, once with graphics and once without.
class PanoramaVideoTest : public TestUtil::PanoramaRenderTest {
protected:
    void SetUp() override {
        TestUtil::PanoramaRenderTest::SetUp();
        // The base class may have failed or skipped for want of graphics; going on would install a
        // creator that needs them.
        if (HasFatalFailure() || IsSkipped()) return;
        // Captures for every stream except those whose id is in `failing`.
        set_panorama_video_capture_creator([this](Engine* engine, int32_t streamId, Entity*,
                                                  Config::PanoramaVideoSettings*) -> std::unique_ptr<VideoCaptureBase> {
            // Counted before the refusal, so failed requests show up too; the test for a failing
            // capture relies on that.
            ++created;
            if (std::find(failing.begin(), failing.end(), streamId) != failing.end()) return nullptr;
            return std::make_unique<StillCapture>(*engine, streamId, solid_texture(100, 150, 200));
        });
    }
    void TearDown() override {
        // The creator holds this fixture's `this`. Left installed, it would be called with a
        // dangling pointer by the next test that makes a video.
        set_panorama_video_capture_creator(nullptr);
        TestUtil::PanoramaRenderTest::TearDown();
    }

    Config::EntitySettings record(Config::PanoramaVideoType type, std::vector<Config::PanoramaVideoStream> streams) {
        return TestUtil::video_record(type, std::move(streams));
    }

    // Read at the moment a capture is requested, so it has to be filled before the video is
    // constructed.
    std::vector<int32_t> failing;
    // Requests for a capture, whether one was made or refused.
    int32_t created = 0;
};

// Takes the three types through the general entity factory, since name, icon and renderer must all
// follow from the type in the record.
TEST_F(PanoramaVideoTest, FactoryMakesItWithTypeNameAndIcon) {
    struct Case {
        Config::PanoramaVideoType type;
        const char* name;
        const char* icon;
    } cases[] = {
        {Config::PanoramaVideoType::panorama_video_config, "Stitched Video", "\xEE\x90\x8E"},
        {Config::PanoramaVideoType::equirectangular_video_config, "Equirectangular Video", "\xEE\xA1\xB7"},
        {Config::PanoramaVideoType::flat_video_config, "2D Video", "\xEF\x85\x92"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config::EntitySettings e = record(c.type, {test_stream(1)});
        // The factory returns the base type; the cast that follows proves that the record's entity
        // type led to a panorama video.
        std::unique_ptr<Entity> entity = instantiate_entity(&engine_, &e, engine_.appKind());
        auto* video = dynamic_cast<PanoramaVideo*>(entity.get());
        ASSERT_NE(video, nullptr);
        EXPECT_STREQ(video->getTypeName(), c.name);
        EXPECT_STREQ(video->getIcon(), c.icon);
        ASSERT_NE(video->getVideoRenderer(), nullptr);
        EXPECT_EQ(video->getVideoRenderer()->getRendererType(), c.type);
        // Of the three types just the 2D video asks for post rotation.
        EXPECT_EQ(video->usesPostRotation(), c.type == Config::PanoramaVideoType::flat_video_config);
    }
}

// These two types show a single picture, so an empty record gets its input from the constructor:
// id 1, a clone with its three sync switches on.
TEST_F(PanoramaVideoTest, FlatAndEquirectangularVideosGetOneCloneInputAtLoad) {
    for (auto type : {Config::PanoramaVideoType::equirectangular_video_config, Config::PanoramaVideoType::flat_video_config}) {
        Config::EntitySettings e = record(type, {});
        PanoramaVideo video(&engine_, &e);
        // Read from the record and not from the entity: the new input is written into the
        // settings, where it will be saved with them.
        const auto& streams = e.typeData.panorama_video().pv.streams;
        ASSERT_EQ(streams.size(), 1u);
        EXPECT_EQ(streams[0].id, 1);
        EXPECT_EQ(streams[0].typeData.video.capture.impl, Type::clone);
        const auto& clone = streams[0].typeData.video.capture.implData.clone();
        EXPECT_TRUE(clone.sync_calibration && clone.sync_crop_and_vignetting && clone.sync_stream_name_from_streamer);
    }
    // A stitched video stays without inputs, and without renderer.
    Config::EntitySettings stitched = record(Config::PanoramaVideoType::panorama_video_config, {});
    PanoramaVideo video(&engine_, &stitched);
    EXPECT_TRUE(stitched.typeData.panorama_video().pv.streams.empty());
    EXPECT_EQ(video.getVideoRenderer(), nullptr);
}

// A 2D video can draw one stream, so two of them leave it without a renderer. The captures are
// still made, and doUpdate must cope with the null renderer.
TEST_F(PanoramaVideoTest, TwoStreamsInAFlatVideoGiveNoRenderer) {
    Config::EntitySettings e = record(Config::PanoramaVideoType::flat_video_config, {test_stream(1), test_stream(2)});
    PanoramaVideo video(&engine_, &e);
    EXPECT_EQ(video.getVideoRenderer(), nullptr);
    EXPECT_EQ(video.getVideoCaptures().size(), 2u);
    UpdateContext update;
    Mat4 world = mat4_identity();
    video.doUpdate(&update, &world);  // only the captures are looked after
}

// Ids 2 and 4 disappear from the record during construction. The others keep their order and their
// ids, so 3 is not renumbered to 2, and the error is logged once for each removed input.
TEST_F(PanoramaVideoTest, StandaloneLltpInputsAreRemoved) {
    TestUtil::LogCapture log;
    Config::EntitySettings e = record(Config::PanoramaVideoType::panorama_video_config,
                                      {test_stream(1), test_stream(2, Type::lltp), test_stream(3), test_stream(4, Type::lltp)});
    PanoramaVideo video(&engine_, &e);
    const auto& streams = e.typeData.panorama_video().pv.streams;
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].id, 1);
    EXPECT_EQ(streams[1].id, 3);
    EXPECT_EQ(log.count("Standalone LLTP inputs are no longer supported", "error"), 2);
}

TEST_F(PanoramaVideoTest, EachStreamIsUploadedOncePerFrameAndDrawnFromItsPicture) {
    // Whatever the renderer and however many views a frame draws (both eyes, an off-screen pass),
    // every stream's transfer takes exactly one update per frame, and the views show its picture.
    struct Case {
        Config::PanoramaVideoType type;
        std::vector<int32_t> ids;
        bool checkPicture;  // the view ahead is covered by the stream's picture
    } cases[] = {
        {Config::PanoramaVideoType::panorama_video_config, {1, 2}, false},
        {Config::PanoramaVideoType::equirectangular_video_config, {1}, true},
        {Config::PanoramaVideoType::flat_video_config, {1}, true},
    };
    // Each case runs three frames with three draws in each, so nine draws must still leave every
    // transfer at three updates.
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        std::vector<Config::PanoramaVideoStream> streams;
        for (int32_t id : c.ids) streams.push_back(test_stream(id));
        Config::EntitySettings e = record(c.type, std::move(streams));
        PanoramaVideo video(&engine_, &e);
        // Without a renderer the draws would do nothing and the update count would prove little.
        ASSERT_NE(video.getVideoRenderer(), nullptr);
        // A flat screen spans x and y -1..1 at z = 0: seen from the front by a wide orthographic view.
        Mat4 ortho = mat4_identity();
        // Halves x and y, so the screen from -1 to 1 covers the middle half of the viewport and
        // the centre pixel lies well inside it.
        ortho[0] = ortho[5] = 0.5f;
        ortho[10] = -0.1f;
        const Mat4 view = c.type == Config::PanoramaVideoType::flat_video_config
                              ? ortho
                              : TestUtil::view_projection_towards(Vec3{0, 0, -1});
        constexpr int kFrames = 3;
        for (int frame = 1; frame <= kFrames; ++frame) {
            UpdateContext update;
            // Time moves on by a thirtieth of a second, so the three rounds count as different
            // frames.
            update.time = frame / 30.0;
            Mat4 world = mat4_identity();
            // Once per frame and before the draws; the views that follow share what this call
            // prepared.
            video.doUpdate(&update, &world);
            for (StereoEye eye : {StereoEye::left, StereoEye::right}) {
                // Cleared for each eye, otherwise the right eye's check could pass on pixels left
                // by the left eye.
                clear();
                DrawContext context;
                context.stereoMode = StereoPass::oneEye;
                context.eye = eye;
                video.doDraw(&context, mat4_identity(), view);
                // Skipped for the two stitched streams, where the view straight ahead need not be
                // covered by a picture.
                if (c.checkPicture) expectColourOrBackground(centre(), true, 100, 150, 200);
            }
            // Its pixels are not checked. It is here because a further pass in the same frame must
            // not cause another update.
            DrawContext offscreen;
            offscreen.offscreenView = true;
            video.doDraw(&offscreen, mat4_identity(), view);
        }
        ASSERT_EQ(video.getVideoCaptures().size(), c.ids.size());
        for (VideoCaptureBase* capture : video.getVideoCaptures()) {
            SCOPED_TRACE(capture->streamId());
            // The cast needs no check, as the fixture's creator makes nothing but StillCapture.
            EXPECT_EQ(static_cast<StillCapture*>(capture)->transfer().updates, kFrames);
        }
    }
}

// Captures and renderer must share one cache object, not equal copies, so the pointers themselves
// are compared.
TEST_F(PanoramaVideoTest, CapturesGetTheRenderersFrameCache) {
    Config::EntitySettings e = record(Config::PanoramaVideoType::panorama_video_config, {test_stream(1), test_stream(2)});
    PanoramaVideo video(&engine_, &e);
    const std::shared_ptr<FrameCacheManager> cache = video.getVideoRenderer()->getFrameCacheManager();
    ASSERT_NE(cache, nullptr);
    for (VideoCaptureBase* capture : video.getVideoCaptures()) EXPECT_EQ(capture->frameCacheManager(), cache);
    EXPECT_EQ(video.getVideoCaptureByStreamId(2)->streamId(), 2);
    // An id without a capture gives null, so callers have to check before they use the result.
    EXPECT_EQ(video.getVideoCaptureByStreamId(5), nullptr);
    EXPECT_EQ(video.describeVideoCaptures().size(), 2u);
    // The renderer passes the entity's name with the frames.
    UpdateContext update;
    Mat4 world = mat4_identity();
    video.doUpdate(&update, &world);
    EXPECT_EQ(cache->entityId(), "Video");
}

TEST_F(PanoramaVideoTest, AStreamWhoseCaptureFailsIsAskedForOnce) {
    // Has to exist before the video, because the warning is logged while the constructor runs.
    TestUtil::LogCapture log;
    failing = {1};
    Config::EntitySettings e = record(Config::PanoramaVideoType::flat_video_config, {test_stream(1)});
    PanoramaVideo video(&engine_, &e);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(log.count("Failed to instantiate stream: 1", "warn"), 1);
    UpdateContext update;
    Mat4 world = mat4_identity();
    // A failed stream is not tried again in later frames; otherwise the log would fill and
    // `created` would climb to 6.
    for (int i = 0; i < 5; ++i) video.doUpdate(&update, &world);
    EXPECT_EQ(created, 1);
    // The input stays in the settings although it has no capture, so the user's configuration is
    // not lost.
    EXPECT_EQ(e.typeData.panorama_video().pv.streams.size(), 1u);
}

// The stream is taken out of the record behind the entity's back. The walk goes over the captures
// and looks up their streams by id, so the capture for stream 2 finds none and must be passed
// over.
TEST_F(PanoramaVideoTest, DeletedStreamsCaptureIsSkipped) {
    Config::EntitySettings e = record(Config::PanoramaVideoType::panorama_video_config, {test_stream(1), test_stream(2)});
    PanoramaVideo video(&engine_, &e);
    // Fetched while the stream still exists. The test reads it again after doUpdate, so that call
    // must leave the capture alive.
    auto* second = static_cast<StillCapture*>(video.getVideoCaptureByStreamId(2));
    e.typeData.panorama_video().pv.streams.pop_back();
    UpdateContext update;
    Mat4 world = mat4_identity();
    video.doUpdate(&update, &world);
    EXPECT_EQ(second->transfer().updates, 0);
}

// Follows one rig through the three input operations of the editor; after each of them the record,
// the captures and the renderer have to agree again.
TEST_F(PanoramaVideoTest, InputsAreAddedRetypedAndDeleted) {
    Config::EntitySettings e = record(Config::PanoramaVideoType::panorama_video_config, {test_stream(3)});
    PanoramaVideo video(&engine_, &e);
    // A reference to the vector and not to an element, so it survives the growth in addInput.
    auto& streams = e.typeData.panorama_video().pv.streams;
    video.addInput();
    ASSERT_EQ(streams.size(), 2u);
    // The new id follows the existing 3; the free 1 and 2 are not used.
    EXPECT_EQ(streams[1].id, 4);
    EXPECT_EQ(streams[1].typeData.video.capture.impl, Type::clone);
    EXPECT_EQ(video.getVideoCaptures().size(), 2u);
    // The renderer must know the new stream too, and in the order of the record. The cast would
    // give null for another kind of renderer.
    EXPECT_EQ(dynamic_cast<VideoCube*>(video.getVideoRenderer())->streamIds(), (std::vector<int32_t>{3, 4}));

    // Name and crop are set to values that differ from the defaults, to show that they survive the
    // change of type.
    streams[1].name = "Front";
    streams[1].typeData.video.crop.left = 0.1f;
    // The entry carries the capture type as a plain number, hence the cast.
    video.changeInputType(4, PanoramaVideo::InputTypeEntry{static_cast<int32_t>(Type::rtsp), 0, "RTSP", ""});
    EXPECT_EQ(streams[1].typeData.video.capture.impl, Type::rtsp);
    EXPECT_EQ(streams[1].name, "Front");
    EXPECT_FLOAT_EQ(streams[1].typeData.video.crop.left, 0.1f);
    // Size and codec, unlike name and crop, take the starting values of the new type.
    EXPECT_EQ(streams[1].typeData.video.width, 1920);
    EXPECT_EQ(streams[1].typeData.video.image_transfer.nvdec_codec, Config::NvdecCodec::m_j_p_e_g);
    EXPECT_EQ(video.getVideoCaptures().size(), 2u);

    // Removes the first element, so stream 4 moves to index 0 but keeps its id.
    video.deleteInput(3);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].id, 4);
    EXPECT_EQ(video.getVideoCaptures().size(), 1u);
    for (VideoCaptureBase* capture : video.getVideoCaptures()) {
        // Compared with the cache of the renderer as it is after the deletion; a capture must not
        // hold on to an older one.
        EXPECT_EQ(capture->frameCacheManager(), video.getVideoRenderer()->getFrameCacheManager());
    }
}

// The image type does not matter here, as the fixture's creator answers for any stream with the
// same colour.
TEST_F(PanoramaVideoTest, DrawsThroughItsRenderer) {
    Config::EntitySettings e = record(Config::PanoramaVideoType::flat_video_config, {test_stream(1, Type::image)});
    PanoramaVideo video(&engine_, &e);
    UpdateContext update;
    Mat4 world = mat4_identity();
    video.doUpdate(&update, &world);
    DrawContext context;
    Mat4 ortho = mat4_identity();
    // The scaled screen still covers the centre, where the colour is read with a tolerance of 2
    // steps for rounding.
    ortho[0] = 0.5f;
    ortho[5] = 0.5f;
    clear();
    video.doDraw(&context, mat4_identity(), ortho);
    const std::vector<uint8_t> p = centre();
    EXPECT_NEAR(p[0], 100, 2);
    EXPECT_NEAR(p[1], 150, 2);
    EXPECT_NEAR(p[2], 200, 2);
}

// Without a creator of its own the entity asks the capture factory: a test-pattern stream gets
// its source, an engine without graphics gets none (reported once per stream, no GL touched).
class PanoramaVideoFactoryCaptures : public TestUtil::PanoramaRenderTest {};

TEST_F(PanoramaVideoFactoryCaptures, TheFactoryMakesTheStreamsSources) {
    // A null creator sends the entity to the capture factory; set here so that the test does not
    // depend on what ran before it.
    set_panorama_video_capture_creator(nullptr);
    Config::EntitySettings e;
    e.type = Config::EntityType::panorama_video;
    // Refers into `e`, so sizes written by the entity can be read through it at the end.
    Config::PanoramaVideoSettings& pv = e.typeData.panorama_video().pv;
    pv.type = Config::PanoramaVideoType::panorama_video_config;
    pv.streams = {test_stream(1, Type::encoder_test), test_stream(2, Type::encoder_test)};
    pv.streams[0].typeData.video.capture.implData.encoder_test().size_px = Vec2i{64, 32};
    pv.streams[1].typeData.video.capture.implData.encoder_test().size_px = Vec2i{64, 32};
    PanoramaVideo video(&engine_, &e);
    ASSERT_EQ(video.getVideoCaptures().size(), 2u);
    const std::shared_ptr<FrameCacheManager> cache = video.getVideoRenderer()->getFrameCacheManager();
    for (VideoCaptureBase* capture : video.getVideoCaptures()) {
        EXPECT_STREQ(capture->name(), "Encoder Test");
        // Factory captures get the renderer's cache just as those from a creator do.
        EXPECT_EQ(capture->frameCacheManager(), cache);
    }
    // A frame draws the patterns: the first stream's picture has the size asked for.
    UpdateContext update;
    Mat4 world = mat4_identity();
    video.doUpdate(&update, &world);
    // The size of the picture is written back to the stream's settings by the update.
    EXPECT_EQ(pv.streams[0].typeData.video.width, 64);
    EXPECT_EQ(pv.streams[0].typeData.video.height, 32);
}

// A plain test without the graphics fixture, so it also runs where no context can be made. With
// its one capture missing, the 2D video has no renderer either.
TEST(PanoramaVideoWithoutGraphics, GetsNoCapturesAndReportsEachStreamOnce) {
    TestUtil::LogCapture log;
    set_panorama_video_capture_creator(nullptr);
    Engine engine = Engine::New::createWith(EngineConfig());
    Config::EntitySettings e;
    e.type = Config::EntityType::panorama_video;
    Config::PanoramaVideoSettings& pv = e.typeData.panorama_video().pv;
    pv.type = Config::PanoramaVideoType::flat_video_config;
    pv.streams = {test_stream(4, Type::encoder_test)};
    PanoramaVideo video(&engine, &e);
    EXPECT_TRUE(video.getVideoCaptures().empty());
    EXPECT_EQ(video.getVideoRenderer(), nullptr);
    UpdateContext update;
    Mat4 world = mat4_identity();
    video.doUpdate(&update, &world);
    // The second update shows that the warning from construction is not repeated in later frames.
    video.doUpdate(&update, &world);
    EXPECT_EQ(log.count("Failed to instantiate stream: 4", "warn"), 1);
}

}  // namespace
}  // namespace Mirn
