// The output alignment: packing records worked out by hand for each rotation (byte-exact, and read
// back through the packing trailer), free ids, legacy placements, "Snap to Output"; the entity in
// an engine (ids kept unique, the 256th video, "Auto-Layout", output size 0, clamped values); and
// its alignment message reaching a peer's com channels over a UDP link on 127.0.0.1.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>

#include "config/log_capture.h"
#include "config/settings_messages.h"
#include "entity/output_alignment/output_alignment_entity.h"
#include "generated_settings/alignment_settings.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/project_settings.h"
#include "gui/imgui_harness.h"
#include "modules/video_capture/drawn_text.h"
#include "network/com_channel_link.h"
#include "network/com_channel_manager.h"
#include "scene/scene_fixture.h"
#include "services/video_packing_state.h"
#include "transport/receive_queues.h"
#include "transport/udp_link.h"
#include "utils/chrono.h"

namespace Mirn {
namespace {

std::vector<uint8_t> le_record(uint8_t id, uint8_t flags, std::initializer_list<int16_t> values) {
    std::vector<uint8_t> out{id, flags};
    for (int16_t v : values) {
        out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) & 0xFF));
        out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    }
    return out;
}

TEST(OutputAlignmentPacking, EachRotationByteExactAndReadBackByThePackingTrailer) {
    // Output 1920 x 1080 (already even), video at (100, 50) covering half the width and height
    // uncropped (K = J = 0.5), crop left 0.1, right 0.2, up 0.05, down 0.15.
    // Source area: X = (100 / 1920 - C) * 1920 = 100 - 1920 C, Y = 50 - 1080 D; x1 = X + 960, y1 = Y + 540.
    // Visible area from (100, 50): width (0.5 - (A + C)) * 1920, height (0.5 - (B + D)) * 1080.
    struct Case {
        const char* why;
        int32_t rot;
        bool autoPacking, mirror, focus;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        // zero: A = .1, B = .075, C = .05, D = .025: X = 4, Y = 23; visible 672 x 432 (x1 = ceil(771.5) = 772).
        {"zero, auto packed", 0, true, false, false, le_record(7, 0x20, {4, 23, 964, 563, 100, 50, 772, 482})},
        // ninety: A = K d = .075, B = J l = .05, C = K u = .025, D = J r = .1: X = 52, Y = -58;
        // visible 768 x 378.
        {"ninety, mirrored", 1, false, true, false, le_record(7, 0x41, {52, -58, 1012, 482, 100, 50, 868, 428})},
        // hundred_eighty: A = K l, B = J u, C = K r = .1, D = J d = .075: X = -92, Y = -31; visible as zero.
        {"hundred_eighty, focus region", 2, false, false, true, le_record(7, 0x82, {-92, -31, 868, 509, 100, 50, 772, 482})},
        // two_hundred_seventy: A = K u, B = J r, C = K d = .075, D = J l = .05: X = -44, Y = -4;
        // visible 768 x 378.
        {"two_hundred_seventy, all flags", 3, true, true, true, le_record(7, 0xE3, {-44, -4, 916, 536, 100, 50, 868, 428})},
    };
    std::vector<PackingRecord> all;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        PackingInput in;
        in.id = 7;
        in.rot = c.rot;
        in.autoPacking = c.autoPacking;
        in.mirror = c.mirror;
        in.focusRegion = c.focus;
        in.positionPx = {100, 50};
        in.k = in.j = 0.5f;
        in.outW = 1920;
        in.outH = 1080;
        in.encodeSize = {1920, 1080};
        in.left = 0.1f;
        in.right = 0.2f;
        in.up = 0.05f;
        in.down = 0.15f;
        int32_t clamped = 0;
        const PackingRecord r = compute_packing_record(in, &clamped);
        EXPECT_EQ(clamped, 0);
        std::vector<uint8_t> bytes(sizeof(PackingRecord));
        std::memcpy(bytes.data(), &r, bytes.size());
        EXPECT_EQ(bytes, c.expected);
        all.push_back(r);
    }
    // The station reads the same records back from a coded frame's trailer.
    std::vector<uint8_t> frame{0, 0, 0, 1, 0x65, 0x88};
    ASSERT_TRUE(append_packing_trailer(frame, all));
    FrameMetadataOption metadata;
    ASSERT_GT(parse_packing_trailer(frame.data(), static_cast<int64_t>(frame.size()), metadata), 0);
    EXPECT_EQ(metadata.value.packing, all);
    EXPECT_TRUE(metadata.value.packing[0].flags & kPackingCropped) << "auto packing reads as cropped";
}

TEST(OutputAlignmentPacking, ValuesBeyondSixteenBitsAreClampedAndCounted) {
    PackingInput in;
    in.id = 1;
    in.positionPx = {40000, -40000};
    in.k = in.j = 0.5f;
    in.outW = 1920;
    in.outH = 1080;
    in.encodeSize = {1920, 1080};
    int32_t clamped = 0;
    const PackingRecord r = compute_packing_record(in, &clamped);
    EXPECT_EQ(r.x0, 32767);
    EXPECT_EQ(r.cx1, 32767);
    EXPECT_EQ(r.y0, -32768);
    EXPECT_EQ(r.cy0, -32768);
    EXPECT_EQ(r.y1, -32768 + 0) << "-40000 + 540 is still below the range";
    EXPECT_EQ(clamped, 8);
}

TEST(OutputAlignmentIds, NextFreeId) {
    struct Case {
        std::vector<int32_t> ids;
        int32_t expected;
        const char* why;
    };
    std::vector<int32_t> full;
    for (int32_t i = 1; i <= 255; ++i) full.push_back(i);
    std::vector<int32_t> gap = full;
    gap[99] = 0;  // 100 unused
    const Case cases[] = {
        {{}, 1, "none yet"},
        {{0, 0}, 1, "only unassigned"},
        {{3, 1}, 4, "largest plus one"},
        {{255}, 1, "past 255: the smallest unused"},
        {gap, 100, "past 255: the gap"},
        {full, 0, "every id taken: none"},
        {{300, -4, 6}, 7, "ids outside 1 ... 255 do not count"},
    };
    for (const Case& c : cases) EXPECT_EQ(next_free_alignment_id(c.ids), c.expected) << c.why;
}

TEST(OutputAlignmentLegacy, FractionsBecomePixelsOnceTheSourceSizeIsKnown) {
    Config::OutputAlignmentData data;
    data.alignmentFromLeftPrecent = 0.25f;
    data.alignmentFromTopPrecent = 0.5f;
    data.sizePrecentageHeight = 0.5f;
    // Unknown source (1 x 1): nothing changes, the child waits.
    EXPECT_FALSE(convert_legacy_alignment(data, {3840, 2160}, {1, 1}, 1.0f));
    EXPECT_EQ(data.alignmentFromLeftPrecent, 0.25f);
    // 3840 x 0.25 = 960, 2160 x 0.5 = 1080; scale = 2160 x 0.5 / 1080 = 1.
    ASSERT_TRUE(convert_legacy_alignment(data, {3840, 2160}, {1920, 1080}, 1.0f));
    EXPECT_EQ(data.position_px.x, 960);
    EXPECT_EQ(data.position_px.y, 1080);
    EXPECT_FLOAT_EQ(data.scale, 1.0f);
    EXPECT_EQ(data.alignmentFromLeftPrecent, 0.0f);
    EXPECT_EQ(data.alignmentFromTopPrecent, 0.0f);
    EXPECT_EQ(data.sizePrecentageHeight, 1.0f);
    EXPECT_FALSE(data.mirror);
    // Turned a quarter: divided by the source aspect 1920 / 1080; an entity scale x below -1 mirrors.
    Config::OutputAlignmentData turned;
    turned.sizePrecentageHeight = 0.5f;
    turned.rot = Config::RotationSetting::ninety;
    ASSERT_TRUE(convert_legacy_alignment(turned, {3840, 2160}, {1920, 1080}, -2.0f));
    EXPECT_FLOAT_EQ(turned.scale, 1080.0f / 1920.0f);
    EXPECT_TRUE(turned.mirror);
    // A fraction far beyond the 32-bit range is clamped, never a fatal cast.
    TestUtil::LogCapture log;
    Config::OutputAlignmentData huge;
    huge.alignmentFromLeftPrecent = 1e30f;
    ASSERT_TRUE(convert_legacy_alignment(huge, {3840, 2160}, {1920, 1080}, 1.0f));
    EXPECT_EQ(huge.position_px.x, std::numeric_limits<int32_t>::max());
    EXPECT_TRUE(log.has("clamped", "warn"));
}

TEST(OutputAlignmentSnap, OddOutputSizesBecomeEven) {
    struct Case {
        float percent, visibleW, visibleH;
        int64_t width, height;
        const char* why;
    };
    const Case cases[] = {
        // 1921 x 1921 at 100 %: width 1921 is odd, p = 1922 / 1921, both 1922.
        {100.0f, 1921.0f, 1921.0f, 1922, 1922, "1921 -> 1922"},
        // 1920 x 1080 at 100.05 %: 1921 -> 1922 pushes the height to 1081 -> 1082, width 1924.
        {100.05f, 1920.0f, 1080.0f, 1924, 1082, "the height follows"},
        // A short video: settling on the exact height 100 would make the width 1921 again; kept at 1922.
        {100.0f, 1921.0f, 100.0f, 1922, 100, "the width stays even"},
        {50.0f, 1920.0f, 1080.0f, 960, 540, "already even"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const float p = snap_output_percentage(c.percent, c.visibleW, c.visibleH);
        EXPECT_EQ(std::llround(double(c.visibleW) * p / 100.0), c.width);
        EXPECT_EQ(std::llround(double(c.visibleH) * p / 100.0), c.height);
    }
}

// ---- the entity in an engine ------------------------------------------------------------------

class OutputAlignmentEngine : public TestUtil::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        engine_.comChannelManager() = ComChannelManager::New::create();
        engine_.videoPackingState() = VideoPackingState::New::create();
        encoderSize({1920, 1080});
        frame();
        alignment_ = add(root(), TestUtil::entity_record("Alignment", Config::EntityType::output_alignment));
        ASSERT_NE(alignment_, nullptr);
        entity_ = dynamic_cast<OutputAlignmentEntity*>(alignment_);
        ASSERT_NE(entity_, nullptr) << "the factory makes the real entity";
        entity_->setFov(60.0f);  // as the desktop camera reports it when it draws
    }
    // A flat video with stream 1 under the alignment.
    Entity* addVideo(const std::string& name, int32_t id, Vec2i position = {}, float scale = 1.0f) {
        Config::EntitySettings record = TestUtil::entity_record(name, Config::EntityType::panorama_video);
        Config::PanoramaVideoSettings& pv = record.typeData.panorama_video().pv;
        pv.type = Config::PanoramaVideoType::flat_video_config;
        pv.streams.resize(1);
        pv.streams[0].id = 1;
        Config::OutputAlignmentData& data = pv.typeData.flat_video_config.output_alignment_data;
        data.id = id;
        data.position_px = position;
        data.scale = scale;
        return add(*alignment_, std::move(record));
    }
    // The streamer's encoder size, which the engine publishes as the packed output size from
    // the next frame on (no auto packer request stands here).
    void encoderSize(Vec2i size) {
        Config::VideoEncoderSettings& encoder =
            engine_.projectSettings().stream_settings.typeData.realtime_nvenc_gstreamer.encoder_settings;
        encoder.width = size.x;
        encoder.height = size.y;
    }
    static Config::OutputAlignmentData& data(Entity* e) {
        return e->getSettings()->typeData.panorama_video().pv.typeData.flat_video_config.output_alignment_data;
    }
    void step() {
        engine_.endComChannelFrame();
        frame();
    }

    Entity* alignment_ = nullptr;
    OutputAlignmentEntity* entity_ = nullptr;
};

TEST_F(OutputAlignmentEngine, DuplicateAndUnassignedIdsGetTheNextFreeIdAndRecordsFollow) {
    // Sources are 1 x 1 here (no capture pictures without GL): each output rectangle is scale x scale.
    Entity* a = addVideo("A", 3, {100, 0}, 20.0f);
    Entity* b = addVideo("B", 3, {0, 0});
    Entity* c = addVideo("C", 0, {5, 7});
    step();
    EXPECT_EQ(data(a).id, 3);
    EXPECT_EQ(data(b).id, 4) << "duplicate: largest + 1";
    EXPECT_EQ(data(c).id, 5) << "unassigned: the next free one";
    EXPECT_EQ(data(c).position_px.x, 120) << "moved right of the rightmost placed child (100 + 20)";
    EXPECT_EQ(data(c).position_px.y, 7);
    ASSERT_EQ(entity_->getAlignmentState().size(), 3u);
    EXPECT_EQ(entity_->getAlignmentState()[1].entity, b->getUuid());
    const OutputAlignmentEntity::PackedVideos packed = entity_->getPackedVideos();
    ASSERT_EQ(packed.status, 0);
    ASSERT_EQ(packed.records.size(), 3u);
    EXPECT_EQ(packed.records[0].videoId, 3);
    EXPECT_EQ(packed.records[0].x0, 100);
    EXPECT_EQ(packed.records[0].x1, 120);
    EXPECT_EQ(packed.records[2].videoId, 5);
    // Placed in front of the desktop camera and locked.
    EXPECT_TRUE(a->isTransformLocked());
    EXPECT_FLOAT_EQ(a->getSettings()->position.z, -5.0f);
    // The ids published are those of the frame's start; the next message names the new ones.
    EXPECT_NE(entity_->publishedText().find("\"A\""), std::string::npos);
    step();
    const Option<Config::AlignmentMessage> message = Config::decode_settings_message<Config::AlignmentMessage>(entity_->publishedText());
    ASSERT_TRUE(message);
    ASSERT_EQ(message.value.alignmentData.size(), 3u);
    EXPECT_EQ(message.value.alignmentData[2].id, 5);
}

TEST_F(OutputAlignmentEngine, OutputSizeZeroSkipsPlacementAndPackingButKeepsIds) {
    encoderSize({0, 0});
    Entity* a = addVideo("A", 0, {0, 0});
    step();
    EXPECT_EQ(data(a).id, 1);
    EXPECT_FALSE(a->isTransformLocked());
    EXPECT_EQ(entity_->getPackedVideos().status, 1);
    EXPECT_FALSE(entity_->publishedText().empty());
}

TEST_F(OutputAlignmentEngine, NothingRunsBeforeTheCameraReportsAFieldOfView) {
    entity_->setFov(0.0f);
    Entity* a = addVideo("A", 0);
    step();
    EXPECT_EQ(data(a).id, 0);
    EXPECT_TRUE(entity_->publishedText().empty());
}

TEST_F(OutputAlignmentEngine, TheTwoHundredFiftySixthVideoGetsNoIdAndAWarning) {
    TestUtil::LogCapture log;
    for (int32_t i = 0; i < 256; ++i) addVideo("V" + std::to_string(i), 0);
    step();
    std::vector<bool> seen(256, false);
    int32_t without = 0;
    for (const auto& child : alignment_->getChildren()) {
        const int32_t id = data(child.get()).id;
        if (id == 0) {
            ++without;
            continue;
        }
        ASSERT_TRUE(id >= 1 && id <= 255);
        EXPECT_FALSE(seen[id]) << "id " << id << " twice";
        seen[id] = true;
    }
    EXPECT_EQ(without, 1);
    EXPECT_EQ(data(alignment_->getChildren().back().get()).id, 0);
    EXPECT_EQ(entity_->getPackedVideos().records.size(), 255u) << "no record for the video without an id";
    EXPECT_EQ(log.count("more than 255 videos", "warn"), 1);
    step();
    EXPECT_EQ(log.count("more than 255 videos", "warn"), 1) << "warned once, not every frame";
}

TEST_F(OutputAlignmentEngine, AutoLayoutPacksOrShowsTheFailure) {
    Entity* a = addVideo("A", 1, {0, 0}, 800.0f);
    Entity* b = addVideo("B", 2, {0, 0}, 800.0f);
    step();
    ASSERT_TRUE(entity_->autoLayout());
    EXPECT_FALSE(entity_->autoLayoutFailed());
    const Vec2i pa = data(a).position_px, pb = data(b).position_px;
    EXPECT_TRUE(pa.x + 800 <= pb.x || pb.x + 800 <= pa.x || pa.y + 800 <= pb.y || pb.y + 800 <= pa.y) << "apart";
    // Too large for the output: the flag is set and nothing moves.
    data(b).scale = 1500.0f;
    EXPECT_FALSE(entity_->autoLayout());
    EXPECT_TRUE(entity_->autoLayoutFailed());
    EXPECT_EQ(data(a).position_px.x, pa.x);
    EXPECT_EQ(data(b).position_px.y, pb.y);
    // Beyond the packer's 16-bit sides: refused the same way, never truncated into a fit.
    encoderSize({70000, 70000});
    step();
    data(b).scale = 66000.0f;
    EXPECT_FALSE(entity_->autoLayout());
    EXPECT_TRUE(entity_->autoLayoutFailed());
    data(b).scale = 10.0f;
    EXPECT_TRUE(entity_->autoLayout());
    EXPECT_FALSE(entity_->autoLayoutFailed()) << "cleared by a later success";
}

TEST_F(OutputAlignmentEngine, SizesAndPositionsBeyondTheRangesAreClampedWithAWarning) {
    TestUtil::LogCapture log;
    Entity* a = addVideo("A", 1, {std::numeric_limits<int32_t>::max() - 10, 0}, 1e12f);
    step();
    EXPECT_TRUE(log.has("beyond the 32-bit range", "warn")) << log.dump();
    EXPECT_TRUE(log.has("beyond the 16-bit range", "warn")) << log.dump();
    ASSERT_EQ(entity_->getPackedVideos().records.size(), 1u);
    EXPECT_EQ(entity_->getPackedVideos().records[0].x0, 32767);
    EXPECT_EQ(data(a).id, 1);
}

// The property GUI in real ImGui frames: "Snap to Output" makes an odd width even, the
// "Auto-Layout" button reports a layout that does not fit, and the packer's status follows.
TEST_F(OutputAlignmentEngine, PropertyGuiSnapsToEvenPixelsAndShowsAFailedLayout) {
    // Sources are 1 x 1 here, so the output size in pixels is the scale.
    Entity* a = addVideo("A", 1, {0, 0}, 1921.0f);
    Entity* b = addVideo("B", 2, {0, 0}, 1500.0f);
    alignment_->getSettings()->typeData.output_alignment().snapToOutputPixels = true;
    step();
    TestUtil::ImGuiHarness gui;
    auto body = [&] { entity_->doDrawGuiProperties(nullptr); };
    gui.frame(body);
    EXPECT_EQ(std::lround(data(a).scale), 1922) << "1921 px wide became 1922";
    EXPECT_EQ(std::lround(data(b).scale), 1500);
    gui.activate(TestUtil::ImGuiHarness::idInWindow(TestUtil::ImGuiHarness::kWindowName, {"Auto-Layout"}), body);
    gui.frame(body);
    EXPECT_TRUE(entity_->autoLayoutFailed()) << "1922 + 1500 px do not fit 1920 x 1080";
    EXPECT_EQ(data(b).position_px.x, 0);
    // The panel ends with the status of the packer the entity hosts.
    EXPECT_TRUE(TestUtil::drawn("Auto Video Packer")) << TestUtil::all_drawn();
}

// The message travels to a peer's com channels over a real UDP link: on change, then each second.
TEST_F(OutputAlignmentEngine, APeerOnLoopbackReceivesTheIdsOnChangeAndThenEverySecond) {
    Entity* a = addVideo("Front", 4);
    addVideo("Rear", 9);

    using namespace Transport;
    auto engineQueues = std::make_shared<ReceiveQueues>(), peerQueues = std::make_shared<ReceiveQueues>();
    auto engineIn = UdpLink::New::create({}, 0, *SocketAddress::parse("127.0.0.1:0"), std::nullopt);
    ASSERT_TRUE(engineIn);
    auto peerLink = UdpLink::New::create({}, 0, *SocketAddress::parse("127.0.0.1:0"), engineIn->localAddress());
    ASSERT_TRUE(peerLink);
    auto engineOut = UdpLink::New::create({}, 0, *SocketAddress::parse("127.0.0.1:0"), peerLink->localAddress());
    ASSERT_TRUE(engineOut);
    engineIn->startReceiving(engineQueues);
    peerLink->startReceiving(peerQueues);
    engine_.comChannelManager().registerLink(Uuid::generate(), link_port_of(engineOut, engineQueues->comChannel),
                                             Uuid::generate());
    ComChannelManager peer = ComChannelManager::New::create();
    const Uuid engineOnPeer = Uuid::generate();
    peer.registerLink(Uuid::generate(), link_port_of(peerLink, peerQueues->comChannel), engineOnPeer);
    Config::ComChannelManagerSettings settings;
    const char* id = Config::SettingsMessage<Config::AlignmentMessage>::kId;

    struct Got {
        double at;
        Config::AlignmentMessage message;
    };
    std::vector<Got> got;
    auto run = [&](double seconds, const std::function<bool()>& done) {
        const double until = time_now_s() + seconds;
        while (time_now_s() < until && !done()) {
            step();
            peer.update(settings);
            for (const ReceivedMessage& m : peer.receivedMessages(id)) {
                Option<Config::AlignmentMessage> decoded = Config::decode_settings_message<Config::AlignmentMessage>(
                    std::string_view(reinterpret_cast<const char*>(m.data.data()), m.data.size()));
                EXPECT_TRUE(decoded);
                got.push_back({time_now_s(), decoded.value});
            }
            peer.submitFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    run(10.0, [&] { return got.size() >= 3; });
    ASSERT_GE(got.size(), 3u) << "the first message and two resends";
    ASSERT_EQ(got[0].message.alignmentData.size(), 2u);
    EXPECT_EQ(got[0].message.alignmentData[0].name, "Front");
    EXPECT_EQ(got[0].message.alignmentData[0].id, 4);
    EXPECT_EQ(got[0].message.alignmentData[1].name, "Rear");
    EXPECT_EQ(got[0].message.alignmentData[1].id, 9);
    EXPECT_GE(got[2].at - got[1].at, 0.9) << "resent about once per second, not every frame";

    // A changed id is told (and then resent like the first list).
    data(a).id = 12;
    auto told = [&] {
        return !got.empty() && !got.back().message.alignmentData.empty() && got.back().message.alignmentData[0].id == 12;
    };
    run(5.0, told);
    EXPECT_TRUE(told());
}

}  // namespace
}  // namespace Mirn
