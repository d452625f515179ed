// The LLTP sender: packet size choice, accounting, repair counts per bonding group, weights and
// ranges, refusals, and frame numbers.

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "transport/lltp_sender.h"
#include "support/test_support.h"
#include "transport/recording_link.h"

namespace Mirn::Transport {
namespace {

// Checks packet sizing and accounting as plain functions, then drives a whole sender against
// recording links. sendFrame takes the next frame number and reports weights and ranges through
// callbacks before it returns, while the datagrams leave on the pool's workers. Tests that look at
// datagrams therefore call drain first, with the total since the fixture was made, because
// recordings add up over frames. The settings carry over from one sendFrame to the next as well.
TEST(LltpPacketSize, ChoosesTheCheapestAdmissibleSize) {
    struct Case {
        size_t length;
        std::vector<int32_t> groups;
        bool fec;
        int32_t minExtra;
        int64_t maxPacket;
        size_t size;
        uint32_t extra;
    };
    // 10000 bytes with FEC give 528, so 19 packets (19 x 528 = 10032); without FEC, 1250 divides
    // them into exactly 8. A maximum of 8 is less than the 8-byte header plus the type byte, and
    // the size is still 1, not 0. A second group ({0, 1}) leaves the choice for 64000 bytes at
    // 1280.
    for (const Case& c : std::initializer_list<Case>{{64000, {0}, true, 0, 1400, 1280, 0},
                                                     {100, {0, 0}, true, 0, 1400, 64, 6},
                                                     {100, {0}, false, 0, 8, 1, 0},
                                                     {10000, {0}, true, 2, 1400, 528, 2},
                                                     {10000, {0}, false, 2, 1400, 1250, 2},
                                                     {64000, {0, 1}, true, 0, 1400, 1280, 0}}) {
        SCOPED_TRACE(testing::Message() << c.length << " bytes, FEC " << c.fec);
        const PacketSizeChoice choice = choose_packet_size(c.length, c.groups, c.fec, c.minExtra, c.maxPacket);
        EXPECT_EQ(choice.dataPerPacket, c.size);
        EXPECT_EQ(choice.extraPackets, c.extra);
    }
}

TEST(LltpSenderAccounting, PacketsBytesAndRing) {
    LltpSenderStatistics stats;
    EXPECT_EQ(account_frame(10000, 0, false, stats, 1400), 8u);
    // 10000 bytes plus 8 headers of 8 bytes; the type byte at the end of each packet is not
    // counted.
    EXPECT_EQ(stats.sentFrames[0].bytes_on_wire, 10064);
    EXPECT_GT(stats.bitrateMbps, 0.0f);
    EXPECT_EQ(account_frame(20800, 2, true, stats, 1040), 20u);
    // Half of 20800, for the second argument of 2, plus 20 FEC headers of 18 bytes: 10400 + 360.
    EXPECT_EQ(stats.sentFrames[1].bytes_on_wire, 10760);
    // With the two frames above these make 33, one more than the ring holds. A record takes its
    // number from stats.frameNumber at the call, so the last one has 100 + 30.
    for (int i = 0; i < 31; ++i) {
        stats.frameNumber = 100 + i;
        account_frame(100, 0, false, stats, 10);
    }
    EXPECT_EQ(stats.sentFrameCount, 32u);
    EXPECT_EQ(stats.sentFrames[0].bytes_on_wire, 10760);  // the first frame left the ring
    EXPECT_EQ(stats.sentFrames[31].frame_number, 130);
    // The pairs fit the argument less two, held between 1 and 8: 4 gives 2, 10 and 32 give 8, and
    // 1 still gives 1.
    for (auto [n, workers] : std::initializer_list<std::pair<unsigned, size_t>>{{1, 1}, {2, 1}, {4, 2}, {10, 8}, {32, 8}}) {
        EXPECT_EQ(lltp_send_worker_count(n), workers) << n;
    }
}

struct SenderFixture : testing::Test {
    std::unique_ptr<LltpSender> sender = LltpSender::New::create();
    LltpLinkTable table;
    Config::StreamerBandwidthControlSettings settings;

    // The table's links under their concrete type, so that drain can read what they recorded. A
    // link put straight into the table would not be counted there.
    std::vector<std::shared_ptr<TestSupport::RecordingLink>> recording;

    std::shared_ptr<TestSupport::RecordingLink> addLink(uint8_t index, int32_t group, uint8_t uuidFirstByte, bool dynamic) {
        auto link = std::make_shared<TestSupport::RecordingLink>(index, false, group);
        recording.push_back(link);
        // Zero but for the first byte, so the ids are the same in every run and differ only by
        // uuidFirstByte.
        link->mutableSettings().uuid = Uuid{};
        link->mutableSettings().uuid.bytes[0] = uuidFirstByte;
        link->mutableSettings().use_dynamic_bonding = dynamic;
        table.links.push_back(link);
        return link;
    }
    LltpSender::Frame frame(size_t bytes) {
        LltpSender::Frame f;
        f.bytes = std::make_shared<std::vector<uint8_t>>(bytes, 0x5A);
        f.maxPacketSize = 1400;
        return f;
    }
    // Until the pool's workers have sent `count` datagrams in all on the fixture's links. A link's
    // share of a frame is one job, so once the datagrams of the last job are there none follow.
    void drain(size_t count) {
        auto sent = [&] {
            size_t n = 0;
            for (const auto& link : recording) n += link->sent().size();
            return n;
        };
        EXPECT_TRUE(TestUtil::wait_for([&] { return sent() >= count; }, 10.0)) << sent() << " datagrams of " << count;
    }
};

TEST_F(SenderFixture, FecFrameOfTheExample) {
    settings.enable = false;
    settings.use_fec = true;
    settings.fec_amount = 0.2f;
    settings.fec_min_extra_packets = 2;
    auto link = addLink(0, 0, 1, false);
    ASSERT_TRUE(sender->sendFrame(table, frame(10000), settings));
    drain(22);
    const auto sent = link->sent();
    ASSERT_EQ(sent.size(), 22u);  // K = 19, R = 3
    for (const auto& d : sent) {
        // An 18-byte FEC header, 4 bytes that hold the ESI, a symbol of 528 bytes and the type
        // byte.
        ASSERT_EQ(d->size(), 18u + 532u + 1u);
        EXPECT_EQ((*d)[0], 'Z');
        // The frame number is stored high byte first: 0xFC17 is 64535.
        EXPECT_EQ((*d)[2], 0xFC);  // first frame 64535
        EXPECT_EQ((*d)[3], 0x17);
    }
    settings.use_fec = false;
    ASSERT_TRUE(sender->sendFrame(table, frame(10000), settings));
    drain(22 + 8);
    EXPECT_EQ(link->sent().size(), 22u + 8u);
    EXPECT_EQ(sender->nextFrameNumber(), 64537u);
}

TEST_F(SenderFixture, TwoGroupsEachCarryTheFrame) {
    settings.enable = false;
    settings.use_fec = true;
    settings.fec_amount = 0.2f;
    settings.fec_min_extra_packets = 2;
    auto a = addLink(0, 0, 1, false);
    auto b = addLink(1, 1, 2, false);
    ASSERT_TRUE(sender->sendFrame(table, frame(10000), settings));
    drain(2 * 22);
    EXPECT_EQ(a->sent().size(), 22u);
    EXPECT_EQ(b->sent().size(), 22u);
    // The first group starts with the source packets (ESI 0), the second with repair (ESI 22).
    EXPECT_EQ((*a->sent()[0])[18 + 3], 0);
    // The first group's 22 packets take ESI 0 to 21, so 22 is the next one and the two groups
    // start on different symbols.
    EXPECT_EQ((*b->sent()[0])[18 + 3], 22);
}

TEST_F(SenderFixture, WeightsAndRanges) {
    settings.enable = true;
    settings.use_fec = false;
    addLink(0, 0, 1, true);
    addLink(1, 0, 2, true);
    struct Range { float start, end, weight; bool active, equal; };
    std::vector<Range> ranges;
    float groupSum = -1.0f;
    LltpSender::Frame f = frame(10000);
    // The last field is the link's index, the fourth the nanoseconds since data last came. Weights
    // of 30 and 10 sum to 40, so link 0 gets [0, 0.75) and link 1 the rest.
    f.feedback = {{1.0f, 30.0f, 0.0f, 0, 0}, {1.0f, 10.0f, 0.0f, 0, 1}};
    // Both callbacks run inside sendFrame, so the locals they capture can be read right after it,
    // without drain. onLink appends, so ranges has to be cleared before the next call or the old
    // entries would be checked again.
    f.onGroup = [&](uint32_t, float sum, bool) { groupSum = sum; };
    f.onLink = [&](uint32_t, const uint8_t*, const LinkFeedback&, float s, float e, float w, bool active, bool equal) {
        ranges.push_back({s, e, w, active, equal});
    };
    ASSERT_TRUE(sender->sendFrame(table, f, settings));
    EXPECT_EQ(groupSum, 40.0f);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_FLOAT_EQ(ranges[0].end, 0.75f);
    EXPECT_FLOAT_EQ(ranges[1].start, 0.75f);
    EXPECT_FLOAT_EQ(ranges[1].end, 1.0f);

    // Empty feedback: equal shares.
    ranges.clear();
    f.feedback.clear();
    ASSERT_TRUE(sender->sendFrame(table, f, settings));
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_FLOAT_EQ(ranges[0].end, 0.5f);
    EXPECT_TRUE(ranges[1].equal);

    // A stale link (250 ms without data) is inactive; 200 ms is still active; non-finite
    // feedback makes a link inactive with weight 0 instead of poisoning the ranges.
    ranges.clear();
    // With link 0 out, link 1 takes the whole of [0, 1) instead of keeping its quarter.
    f.feedback = {{1.0f, 30.0f, 0.0f, 250000000, 0}, {1.0f, 10.0f, 0.0f, 200000000, 1}};
    ASSERT_TRUE(sender->sendFrame(table, f, settings));
    EXPECT_FALSE(ranges[0].active);
    EXPECT_TRUE(ranges[1].active);
    EXPECT_FLOAT_EQ(ranges[1].start, 0.0f);
    EXPECT_FLOAT_EQ(ranges[1].end, 1.0f);
    ranges.clear();
    f.feedback = {{std::nanf(""), 30.0f, 0.0f, 0, 0}, {1.0f, 10.0f, 0.0f, 0, 1}};
    ASSERT_TRUE(sender->sendFrame(table, f, settings));
    EXPECT_FALSE(ranges[0].active);
    EXPECT_EQ(ranges[0].weight, 0.0f);
    EXPECT_FLOAT_EQ(ranges[1].end, 1.0f);
}

TEST_F(SenderFixture, RefusesWhatItCannotSend) {
    auto link = addLink(0, 0, 1, false);
    settings.enable = false;
    struct Case { const char* name; bool fec; int64_t maxPacket; int32_t minExtra; float amount; size_t bytes; };
    // Each case spoils one value and keeps the others admissible, so the refusal can be put down
    // to that value. 18 is the size of the FEC header alone, which leaves no room for data.
    for (const Case& c : std::initializer_list<Case>{{"max_packet_size beyond a datagram", false, 70000, 0, 0.0f, 1000},
                                                     {"max_packet_size of a header", true, 18, 0, 0.0f, 1000},
                                                     {"negative extra packets", true, 1400, -1, 0.0f, 1000},
                                                     {"negative amount", true, 1400, 0, -0.5f, 1000},
                                                     {"NaN amount", true, 1400, 0, std::nanf(""), 1000},
                                                     {"empty frame with FEC", true, 1400, 0, 0.0f, 0}}) {
        SCOPED_TRACE(c.name);
        settings.use_fec = c.fec;
        settings.fec_min_extra_packets = c.minExtra;
        settings.fec_amount = c.amount;
        LltpSender::Frame f = frame(c.bytes);
        f.maxPacketSize = c.maxPacket;
        EXPECT_FALSE(sender->sendFrame(table, f, settings));
    }
    // A refused frame uses up no frame number and leaves no statistics, checked once after all the
    // cases.
    EXPECT_EQ(sender->nextFrameNumber(), 64535u);
    EXPECT_TRUE(sender->statistics().empty());
    LltpLinkTable empty;
    // The last case left FEC on. With it off and an ordinary frame, the empty table is the only
    // reason left to refuse.
    settings.use_fec = false;
    EXPECT_FALSE(sender->sendFrame(empty, frame(1000), settings));
    EXPECT_EQ(sender->nextFrameNumber(), 64535u);
}

TEST_F(SenderFixture, FrameNumbersWrapAfter1001Frames) {
    addLink(0, 0, 1, false);
    settings.enable = false;
    settings.use_fec = false;
    // Numbers start at 64535, so the 1001st frame still gets 65535 and the next number, 65536,
    // wraps to 0 in 16 bits. The number advances within sendFrame, so no drain is needed.
    for (int i = 0; i < 1001; ++i) ASSERT_TRUE(sender->sendFrame(table, frame(10), settings));
    EXPECT_EQ(sender->nextFrameNumber(), 0u);
}

}  // namespace
}  // namespace Mirn::Transport
