// The auto packer: the scale search and packing against worked examples, the output size the
// streamer is asked for, the four messages, and the per-frame update over an engine's scene with
// messages delivered through the com channels.

#include <gtest/gtest.h>

#include <cmath>

#include "common/video_encode_common.h"
#include "config/log_capture.h"
#include "generated_settings/project_settings.h"
#include "network/com_channel_manager.h"
#include "scene/scene_fixture.h"
#include "services/video_packing/auto_packer.h"
#include "services/video_packing_state.h"
#include "utils/plain/crc32.h"

namespace Mirn {
namespace {

using Packed = AutoPacker::PackedVideo;

// Leaves the crop edges at their defaults; tests that need a crop, a hidden video or focus clones
// set them on the result.
Packed video(uint8_t id, Vec2i resolution, float occupation) {
    Packed v;
    v.id = id;
    v.resolution = resolution;
    v.occupation = occupation;
    v.crop.vignetting_linearity = 0.5f;
    return v;
}

// Returns null when no rectangle has the id, so callers assert on it before reading. The pointer
// goes into the vector and is valid only while that stays unchanged.
const AutoPacker::PlacedRect* rect_of(const std::vector<AutoPacker::PlacedRect>& rects, int32_t id) {
    for (const auto& r : rects) {
        if (r.id == id) return &r;
    }
    return nullptr;
}

TEST(AutoPackerPacking, ThreeVideosAtHalfOccupationFitAtTheFirstAttempt) {
    AutoPacker::PackedVideos videos;
    videos[0] = video(0, {1920, 1080}, 0.5f);
    videos[1] = video(1, {1280, 720}, 0.5f);
    videos[2] = video(2, {640, 480}, 0.5f);
    std::map<int32_t, float> scales;
    std::vector<AutoPacker::PlacedRect> rects;
    // The target comes first, then the player's screen. The expected scales agree with a share of
    // the screen by area: half of 1920 x 1080 over 1280 x 720 gives sqrt(1.125) = 1.06, held at 1,
    // and the 1920 x 1080 video gets about 0.707, snapped to 0.7, so 1344 x 756. The widths add up
    // to 3264, which fits side by side in 3840.
    ASSERT_TRUE(AutoPacker::run_packer(videos, {3840, 1088}, {1920, 1080}, &scales, &rects));
    EXPECT_FLOAT_EQ(scales[0], 0.7f);
    EXPECT_FLOAT_EQ(scales[1], 1.0f);
    EXPECT_FLOAT_EQ(scales[2], 1.0f);
    struct Expected {
        int32_t id, w, h;
    };
    for (const Expected& e : {Expected{0, 1344, 756}, Expected{1, 1280, 720}, Expected{2, 640, 480}}) {
        SCOPED_TRACE(e.id);
        const AutoPacker::PlacedRect* r = rect_of(rects, e.id);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->width, e.w);
        EXPECT_EQ(r->height, e.h);
        EXPECT_LE(r->x + r->width, 3840);
        EXPECT_LE(r->y + r->height, 1088);
    }
}

TEST(AutoPackerPacking, MinimumSizesForInvisibleAndHiddenVideos) {
    // A video of which nothing is visible arrives with occupation 0; a hidden one keeps its share.
    struct Case {
        const char* name;
        float occupation;
        bool hidden;
    };
    // Both cases must end at the same smallest size: 32 wide, and 32 * 9 / 16 = 18 high at the
    // video's aspect. The hidden one shows that its share of 0.9 plays no part in it.
    for (const Case& c : {Case{"nothing visible", 0.0f, false}, Case{"hidden", 0.9f, true}}) {
        SCOPED_TRACE(c.name);
        AutoPacker::PackedVideos videos;
        videos[4] = video(4, {1920, 1080}, c.occupation);
        videos[4].hidden = c.hidden;
        std::map<int32_t, float> scales;
        std::vector<AutoPacker::PlacedRect> rects;
        ASSERT_TRUE(AutoPacker::run_packer(videos, {1920, 1080}, {1920, 1080}, &scales, &rects));
        ASSERT_EQ(rects.size(), 1u);
        EXPECT_EQ(rects[0].width, 32);
        EXPECT_EQ(rects[0].height, 18);
        EXPECT_FLOAT_EQ(scales[4], 32.0f / 1920.0f);
    }
}

TEST(AutoPackerPacking, FocusClonesPackTheVideoUncroppedAndTheClonesAtTheSnappedFactor) {
    AutoPacker::PackedVideos videos;
    Packed v = video(0, {1920, 1080}, 0.5f);
    v.crop.left = 0.25f;  // ignored while the video has focus clones
    v.baseScaleDown = 0.2f;
    // Clone rectangles come back in the same list as the videos. Their ids start at 256, above
    // what a one-byte video id can hold, so the two kinds cannot be confused in rects or scales.
    v.focusClones.push_back({{400, 300}, Uuid::generate()});
    videos[0] = v;
    std::map<int32_t, float> scales;
    std::vector<AutoPacker::PlacedRect> rects;
    ASSERT_TRUE(AutoPacker::run_packer(videos, {1920, 1080}, {1920, 1080}, &scales, &rects));
    // s0 = 0.708, snapped to 0.7, times 0.2 = 0.14: 269 x 151 fitted to 16:9 is 256 x 144.
    const AutoPacker::PlacedRect* own = rect_of(rects, 0);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->width, 256);
    EXPECT_EQ(own->height, 144);
    // The scale reported is that of the rectangle really placed, 256 / 1920 = 0.133, not the 0.14
    // asked for before the fitting.
    EXPECT_FLOAT_EQ(scales[0], 256.0f / 1920.0f);
    // The clone: 400 x 0.708 = 283 snapped down to 256, so 0.64: 256 x 192, id (0 + 1) * 256 + 0.
    const AutoPacker::PlacedRect* clone = rect_of(rects, 256);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->width, 256);
    EXPECT_EQ(clone->height, 192);
    // One factor applies to both sides, so the height follows from the snapped width: 300 * 0.64 =
    // 192.
    EXPECT_FLOAT_EQ(scales[256], 0.64f);
}

TEST(AutoPackerPacking, CropIsCutOffAndRectanglesNeverOverlap) {
    AutoPacker::PackedVideos videos;
    // Twelve videos cropped to 0.9 x 0.8 of 1280 x 720 can share 1920 x 1080 only at a common
    // scale of about 0.51 or less, so this case needs real shrinking and a tight placement, unlike
    // the three videos above.
    for (uint8_t id = 0; id < 12; ++id) {
        videos[id] = video(id, {1280, 720}, 0.3f);
        videos[id].crop.left = 0.1f;
        videos[id].crop.down = 0.2f;
    }
    std::map<int32_t, float> scales;
    std::vector<AutoPacker::PlacedRect> rects;
    ASSERT_TRUE(AutoPacker::run_packer(videos, {1920, 1080}, {1920, 1080}, &scales, &rects));
    ASSERT_EQ(rects.size(), 12u);
    for (size_t i = 0; i < rects.size(); ++i) {
        const auto& a = rects[i];
        const float s = scales[a.id];
        // Cropped: the width loses trunc(0.1 * 1280 * s) of the aspect-fitted width.
        EXPECT_LT(a.width, static_cast<int32_t>(std::lround(1280 * s)));
        EXPECT_LE(a.x + a.width, 1920);
        EXPECT_LE(a.y + a.height, 1080);
        // Starting at i + 1 compares each pair once and never a rectangle with itself.
        for (size_t j = i + 1; j < rects.size(); ++j) {
            const auto& b = rects[j];
            // Two rectangles are apart when one ends before the other begins along x or along y.
            // The comparisons use <=, so rectangles that share an edge do not count as
            // overlapping.
            const bool apart = a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y ||
                               b.y + b.height <= a.y;
            EXPECT_TRUE(apart) << a.id << " overlaps " << b.id;
        }
    }
}

TEST(AutoPackerPacking, NothingFitsInATinyTarget) {
    TestUtil::LogCapture log;
    AutoPacker::PackedVideos videos;
    videos[0] = video(0, {1920, 1080}, 1.0f);
    // An entry for id 7, which no video here has, makes a change visible: if the packer cleared or
    // filled the map before it knew the result, the size would no longer be 1.
    std::map<int32_t, float> scales{{7, 1.0f}};
    std::vector<AutoPacker::PlacedRect> rects;
    // A 1920 x 1080 video goes no smaller than 32 x 18, so 20 x 10 cannot hold it at any scale and
    // the search has to give up.
    EXPECT_FALSE(AutoPacker::run_packer(videos, {20, 10}, {1920, 1080}, &scales, &rects));
    EXPECT_TRUE(log.has("Failed to pack videos (", "error"));
    EXPECT_EQ(scales.size(), 1u);  // the caller's values stay
}

TEST(AutoPackerPacking, OutputResolutionSuitsTheEncoder) {
    struct Case {
        Vec2i extent, expected;
    };
    const Case cases[] = {
        {{1002, 564}, {1024, 576}},    // snapped width 992 is below 1002: one step wider
        {{1920, 1088}, {1920, 1088}},  // already encodable
        {{100, 50}, {160, 160}},       // the smallest output
        {{640, 100}, {640, 160}},      // height raised to 160
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.extent.x << "x" << c.extent.y);
        // In each of these cases the result is at least as large as the extent in both directions;
        // a smaller output would cut off rectangles already placed.
        const Vec2i out = AutoPacker::output_resolution(c.extent);
        EXPECT_EQ(out.x, c.expected.x);
        EXPECT_EQ(out.y, c.expected.y);
    }
}

TEST(EncodeSize, ReferenceSizes) {
    compute_scaled_encode_size_selftest();  // stops the program on a mismatch
    struct Case {
        Vec2i in, out;
    };
    // Unlike output_resolution, this one may shrink: 1930 goes down to 1920 and 9000 to 8192. The
    // height follows the aspect and is cut to an even number, so 320 * 90 / 170 = 169.4 becomes
    // 168. For 100 x 40, 416 is the first multiple of 32 whose height reaches 160; 384 would give
    // 153.6.
    const Case cases[] = {
        {{1930, 1080}, {1920, 1074}}, {{1920, 1088}, {1920, 1088}}, {{100, 40}, {416, 166}},
        {{9000, 4000}, {8192, 3640}}, {{170, 90}, {320, 168}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in.x << "x" << c.in.y);
        Vec2i size = c.in;
        // The size is both input and output, so it is a copy of the table's entry. The aspect is
        // height over width, taken from the original numbers, and the returned width must equal
        // the one written back.
        EXPECT_EQ(compute_scaled_encode_size(size, static_cast<double>(c.in.y) / c.in.x), c.out.x);
        EXPECT_EQ(size.x, c.out.x);
        EXPECT_EQ(size.y, c.out.y);
    }
}

TEST(AutoPackerMessages, EncodeDecodeAndLengths) {
    // The arguments after the id are the left, right, upper and lower edges as positions from 0 to
    // 1, then the occupation.
    const std::vector<uint8_t> bytes = AutoPacker::encode_video_message(9, 0.25f, 0.75f, 0.0f, 1.0f, 0.5f);
    ASSERT_EQ(bytes.size(), 12u);
    EXPECT_EQ(bytes[10], 9);
    EXPECT_EQ(bytes[11], 0);
    EXPECT_EQ(bytes[6], 0xFF);  // lower edge 65535, little-endian
    EXPECT_EQ(bytes[7], 0xFF);
    AutoPacker::VideoMessage m;
    ASSERT_TRUE(AutoPacker::decode_video_message(bytes.data(), 12, &m));
    EXPECT_EQ(m.id, 9);
    // Values travel as 16-bit fractions, a step of about 0.000015, hence the tolerance. The
    // decoded crop is measured inward from each side, so the right edge at 0.75 comes back as 1 -
    // 0.75 = 0.25 and the lower edge at 1 as 0.
    EXPECT_NEAR(m.occupation, 0.5f, 1e-4f);
    EXPECT_NEAR(m.crop.left, 0.25f, 1e-4f);
    EXPECT_NEAR(m.crop.right, 0.25f, 1e-4f);
    EXPECT_NEAR(m.crop.up, 0.0f, 1e-6f);
    EXPECT_NEAR(m.crop.down, 0.0f, 1e-6f);
    // The encoder is given no vignetting value, so the 0.5 comes from the receiving side.
    EXPECT_FLOAT_EQ(m.crop.vignetting_linearity, 0.5f);
    // The length must match exactly; one byte less is refused.
    EXPECT_FALSE(AutoPacker::decode_video_message(bytes.data(), 11, &m));

    // Left edge beyond the right edge: nothing visible.
    const std::vector<uint8_t> none = AutoPacker::encode_video_message(3, 0.8f, 0.2f, 0.0f, 1.0f, 0.7f);
    // The message struct is used again after a decode that gave crops of 0.25, so the decoder has
    // to write the zeros itself. The occupation of 0.7 that was sent is dropped as well.
    ASSERT_TRUE(AutoPacker::decode_video_message(none.data(), 12, &m));
    EXPECT_EQ(m.occupation, 0.0f);
    EXPECT_EQ(m.crop.left + m.crop.right + m.crop.up + m.crop.down, 0.0f);

    Vec2i size;
    // Sides below 160 come back as 160, so a tiny player window cannot ask for less than the
    // smallest output.
    const std::vector<uint8_t> viewport = AutoPacker::encode_viewport_message({100, 50});
    ASSERT_EQ(viewport.size(), 8u);
    ASSERT_TRUE(AutoPacker::decode_viewport_message(viewport.data(), 8, &size));
    EXPECT_EQ(size.x, 160);
    EXPECT_EQ(size.y, 160);
    EXPECT_FALSE(AutoPacker::decode_viewport_message(viewport.data(), 4, &size));

    // Both size messages carry a width and a height, but this one takes 4 bytes and the viewport's
    // 8, and each decoder refuses the other's length. In the last check the buffer really holds 4
    // bytes, so the length has to be tested before anything is read.
    const std::vector<uint8_t> fixed = AutoPacker::encode_fixed_resolution_message({1760, 100});
    ASSERT_EQ(fixed.size(), 4u);
    ASSERT_TRUE(AutoPacker::decode_fixed_resolution_message(fixed.data(), 4, &size));
    EXPECT_EQ(size.x, 1760);
    EXPECT_EQ(size.y, 160);
    EXPECT_FALSE(AutoPacker::decode_fixed_resolution_message(fixed.data(), 8, &size));
}

// ---- the per-frame update over an engine ------------------------------------------------------

class Owner : public OutputAlignment {
public:
    // Only the owner's id and its list are supplied here. The list is handed out by reference and
    // is public, so a test fills it directly and the packer sees it at its next update.
    Uuid getOwnerUuid() const override { return uuid; }
    const std::vector<AlignmentEntry>& getAlignmentState() const override { return entries; }
    Uuid uuid = Uuid::generate();
    std::vector<AlignmentEntry> entries;
};

class AutoPackerUpdate : public TestUtil::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // A new channel manager and packing state give each test an empty message list and no
        // pending size request. They are put in after the base class has set up the engine, and
        // the frame that follows runs with them in place.
        engine_.comChannelManager() = ComChannelManager::New::create();
        engine_.videoPackingState() = VideoPackingState::New::create();
        frame();
    }
    // A flat video with one stream under the root, registered with the next frame.
    Entity* addFlatVideo(const std::string& name) {
        Config::EntitySettings record = TestUtil::entity_record(name, Config::EntityType::panorama_video);
        Config::PanoramaVideoSettings& pv = record.typeData.panorama_video().pv;
        pv.type = Config::PanoramaVideoType::flat_video_config;
        pv.streams.resize(1);
        pv.streams[0].id = 1;
        return add(root(), std::move(record));
    }
    // Gives the entity's live settings, not a copy, so tests read here what the packer wrote.
    static Config::PanoramaVideoSettings& pv(Entity* e) { return e->getSettings()->typeData.panorama_video().pv; }
    void deliver(const char* id, std::vector<uint8_t> body) {
        ComChannelMessage m;
        // Messages are known by the CRC-32 of their name, without its terminating zero. This skips
        // the network: the message is handed straight to the manager and is seen by the packer
        // only after the next step().
        m.idHash = crc32(id, std::strlen(id));
        m.body = std::move(body);
        engine_.comChannelManager().deliver(std::move(m));
    }
    // Delivers, makes the messages this frame's, and runs the owner's update as it would.
    bool step(AutoPacker& packer, const Owner& owner) {
        engine_.endComChannelFrame();   // the previous frame ends
        frame();                        // the register rebuilt; what arrived becomes this frame's messages
        // Crops held back by the previous update are applied before the new update runs. With the
        // two calls swapped, a crop would take effect in the same step as its placement, and the
        // one-frame delay tested below would be gone.
        packer.applyPendingCrops();
        return packer.update(owner);
    }
};

TEST_F(AutoPackerUpdate, VideoMessagesPlaceTheVideosAndCropOneFrameLater) {
    Entity* a = addFlatVideo("A");
    Entity* b = addFlatVideo("B");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    AutoPacker packer = AutoPacker::New::create(engine_);
    ASSERT_TRUE(packer);
    Owner owner;
    // The first number is the packing id that video messages use; the uuid leads from it to the
    // entity.
    owner.entries = {{0, false, a->getUuid()}, {1, false, b->getUuid()}};

    EXPECT_FALSE(step(packer, owner)) << "inactive before the first video message";

    deliver(kAutoPackerViewportMessage, AutoPacker::encode_viewport_message({1280, 720}));
    // Left edge 0.1 and lower edge 0.8 are the crops of 0.1 and 0.2 expected after the second
    // step.
    deliver(kAutoPackerVideoMessage, AutoPacker::encode_video_message(0, 0.1f, 1.0f, 0.0f, 0.8f, 0.5f));
    deliver(kAutoPackerVideoMessage, AutoPacker::encode_video_message(1, 0.0f, 1.0f, 0.0f, 1.0f, 0.5f));
    EXPECT_TRUE(step(packer, owner));
    EXPECT_EQ(packer.videos().size(), 2u);
    EXPECT_EQ(packer.playerScreen().x, 1280);
    EXPECT_EQ(packer.mode(), AutoPacker::kModeFollow);
    EXPECT_TRUE(engine_.videoPackingState().isRequestPending());
    const auto& dataA = pv(a).typeData.flat_video_config.output_alignment_data;
    const auto& dataB = pv(b).typeData.flat_video_config.output_alignment_data;
    EXPECT_GT(dataA.scale, 0.0f);
    // Different in one coordinate is enough, since two videos may share a row or a column.
    EXPECT_TRUE(dataA.position_px.x != dataB.position_px.x || dataA.position_px.y != dataB.position_px.y);
    // The crop waits for the owner's next update.
    EXPECT_EQ(pv(a).streams[0].typeData.video.crop.left, 0.0f);
    // Nothing is delivered before this step, yet it returns true: once video messages have started
    // the packer, it stays active.
    EXPECT_TRUE(step(packer, owner));
    EXPECT_NEAR(pv(a).streams[0].typeData.video.crop.left, 0.1f, 1e-4f);
    EXPECT_NEAR(pv(a).streams[0].typeData.video.crop.down, 0.2f, 1e-4f);
    EXPECT_EQ(pv(b).streams[0].typeData.video.crop.left, 0.0f);
}

TEST_F(AutoPackerUpdate, UnknownIdsAreSkippedWithWarnings) {
    TestUtil::LogCapture log;
    Entity* a = addFlatVideo("A");
    AutoPacker packer = AutoPacker::New::create(engine_);
    Owner owner;
    // Two kinds of unknown id: 300 is in the owner's list but does not fit the one-byte ids, and
    // the 7 sent below is a valid id that no entry has. Neither stops the update.
    owner.entries = {{0, false, a->getUuid()}, {300, false, Uuid::generate()}};
    deliver(kAutoPackerVideoMessage, AutoPacker::encode_video_message(7, 0.0f, 1.0f, 0.0f, 1.0f, 0.5f));
    deliver(kAutoPackerVideoMessage, std::vector<uint8_t>(5, 1));  // wrong length: ignored silently
    EXPECT_TRUE(step(packer, owner));
    EXPECT_TRUE(log.has("Invalid video packing id found, skipping", "warn"));
    EXPECT_TRUE(log.has("outside 0..255", "warn"));
    EXPECT_EQ(packer.videos().size(), 1u);
}

TEST_F(AutoPackerUpdate, FixedResolutionHoldsUntilAViewportMessage) {
    Entity* a = addFlatVideo("A");
    AutoPacker packer = AutoPacker::New::create(engine_);
    Owner owner;
    owner.entries = {{0, false, a->getUuid()}};
    deliver(kAutoPackerFixedStreamerResolutionMessage, AutoPacker::encode_fixed_resolution_message({1760, 640}));
    deliver(kAutoPackerVideoMessage, AutoPacker::encode_video_message(0, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f));
    EXPECT_TRUE(step(packer, owner));
    EXPECT_EQ(packer.mode(), AutoPacker::kModeFixed);
    EXPECT_EQ(packer.fixedResolution().x, 1760);
    // The request is the fixed size made encodable.
    EXPECT_EQ(engine_.videoPackingState().requestedSize().x, 1760);
    // 1760 is 55 * 32 and both sides are above 160, so making the size encodable leaves it as it
    // was sent.
    EXPECT_EQ(engine_.videoPackingState().requestedSize().y, 640);

    // The viewport message is what ends the fixed mode; the earlier video message in this test
    // left it in place.
    deliver(kAutoPackerViewportMessage, AutoPacker::encode_viewport_message({1920, 1080}));
    deliver(kAutoPackerVideoMessage, AutoPacker::encode_video_message(0, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f));
    EXPECT_TRUE(step(packer, owner));
    EXPECT_EQ(packer.mode(), AutoPacker::kModeFollow);
}

// The engine is the streamer side that applies the requests: the packed output size is the
// encoder's own until a request, the request from the next frame on (and held), and the encoder's
// again once the reset withdraws it.
TEST_F(AutoPackerUpdate, ResetMessagePacksEverythingAtFullShareAndWithdrawsTheRequest) {
    Config::VideoEncoderSettings& encoder =
        engine_.projectSettings().stream_settings.typeData.realtime_nvenc_gstreamer.encoder_settings;
    encoder.width = 1280;
    encoder.height = 720;
    frame();
    EXPECT_EQ(engine_.videoPackingState().get(), (Vec2i{1280, 720}));
    Entity* a = addFlatVideo("A");
    AutoPacker packer = AutoPacker::New::create(engine_);
    Owner owner;
    owner.entries = {{0, false, a->getUuid()}};
    deliver(kAutoPackerVideoMessage, AutoPacker::encode_video_message(0, 0.0f, 1.0f, 0.0f, 1.0f, 0.2f));
    EXPECT_TRUE(step(packer, owner));
    EXPECT_TRUE(engine_.videoPackingState().isRequestPending());
    const Vec2i requested = engine_.videoPackingState().requestedSize();
    // The checks that follow can tell the request from the encoder's own size only if the two
    // differ.
    EXPECT_NE(requested, (Vec2i{1280, 720}));
    EXPECT_EQ(engine_.videoPackingState().get(), (Vec2i{1280, 720})) << "a request is applied the next frame";
    frame();
    EXPECT_EQ(engine_.videoPackingState().get(), requested);
    // The encoder's width changes while the request holds. The size must not follow yet, and after
    // the reset it must show 640, not the 1280 from before the request.
    encoder.width = 640;
    frame();
    EXPECT_EQ(engine_.videoPackingState().get(), requested) << "an applied request holds";

    deliver(kAutoPackerResetMessage, {1});
    EXPECT_TRUE(step(packer, owner));
    // Withdrawing takes effect at once for the pending flag, but the packed size goes back only
    // with the next frame, as applying a request does.
    EXPECT_FALSE(engine_.videoPackingState().isRequestPending());
    ASSERT_EQ(packer.videos().size(), 1u);
    // No new video message came, so the reset itself replaced the share of 0.2 with a full one.
    EXPECT_EQ(packer.videos().begin()->second.occupation, 1.0f);
    frame();
    EXPECT_EQ(engine_.videoPackingState().get(), (Vec2i{640, 720})) << "withdrawn: the encoder's size";
}

TEST_F(AutoPackerUpdate, HiddenVideoIsPackedAtItsMinimum) {
    Entity* a = addFlatVideo("A");
    // The video message has no field for this; the packer takes it from the entity. The full share
    // sent below must not matter. Only the flag is checked here, as the 32 x 18 result is covered
    // by the packing test on minimum sizes.
    a->setHidden(true);
    AutoPacker packer = AutoPacker::New::create(engine_);
    Owner owner;
    owner.entries = {{0, false, a->getUuid()}};
    deliver(kAutoPackerVideoMessage, AutoPacker::encode_video_message(0, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f));
    EXPECT_TRUE(step(packer, owner));
    ASSERT_EQ(packer.videos().size(), 1u);
    EXPECT_TRUE(packer.videos().begin()->second.hidden);
}

}  // namespace
}  // namespace Mirn
