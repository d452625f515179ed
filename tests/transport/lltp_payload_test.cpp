// The packetiser: which packets a link's share selects, the minimum of two, padding, reverse
// order, and the refusals that replace the fatal checks.

#include <gtest/gtest.h>

#include <numeric>

#include "transport/lltp_payload.h"
#include "transport/recording_link.h"

namespace Mirn::Transport {
namespace {

// Cuts small payloads into packets for a link that records them, then checks what was sent. The
// helper here fills the data with 1, 2, 3 and so on, wrapping after 255, so a chunk's first byte
// tells its offset: a 9 comes from offset 8. A case that needs a fresh recording makes its own
// link.
FramePayload plain(size_t bytes, size_t perPacket, float start = 0.0f, float end = 1.0f) {
    auto data = std::make_shared<std::vector<uint8_t>>(bytes);
    std::iota(data->begin(), data->end(), uint8_t{1});
    FramePayload p;
    p.data = ByteView::of(data, 0, bytes);
    p.dataPerPacket = perPacket;
    p.frameNo = 64535;
    p.shareStart = start;
    p.shareEnd = end;
    return p;
}

TEST(LltpPayload, ShareSelection) {
    struct Case {
        float start, end;
        std::vector<uint32_t> indices;
    };
    // 100 bytes at 10 a packet make indices 0 to 9. [0.3, 0.35) covers less than two packets and
    // runs on to 9; [0.95, 1) starts at 8 to reach two; [0.9, 1) sends 9 twice; an empty share at
    // 0 sends all ten.
    for (const Case& c : std::initializer_list<Case>{{0.0f, 0.5f, {0, 1, 2, 3, 4}},
                                                     {0.5f, 1.0f, {5, 6, 7, 8, 9}},
                                                     {0.3f, 0.35f, {3, 4, 5, 6, 7, 8, 9}},
                                                     {0.95f, 1.0f, {8, 9}},
                                                     {0.9f, 1.0f, {9, 9}},
                                                     {0.0f, 0.0f, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}}) {
        SCOPED_TRACE(testing::Message() << "[" << c.start << ", " << c.end << ")");
        TestSupport::RecordingLink link;
        send_payload(link, plain(100, 10, c.start, c.end));
        EXPECT_EQ(link.indices(), c.indices);
    }
}

TEST(LltpPayload, PaddingSizesAndReverse) {
    TestSupport::RecordingLink link;
    send_payload(link, plain(10, 4));
    const auto sent = link.sent();
    ASSERT_EQ(sent.size(), 3u);
    for (const auto& d : sent) EXPECT_EQ(d->size(), 8u + 4u + 1u);
    // Index 2 has only the data bytes 9 and 10 left: two zeros pad its chunk to 4, and the last
    // zero is the packet type.
    EXPECT_EQ(std::vector<uint8_t>(sent[2]->begin() + 8, sent[2]->end()), (std::vector<uint8_t>{9, 10, 0, 0, 0}));

    TestSupport::RecordingLink single;
    // A payload that fits in one packet is not padded: 3 bytes stay 3.
    send_payload(single, plain(3, 4));
    ASSERT_EQ(single.sent().size(), 1u);
    EXPECT_EQ(single.sent()[0]->size(), 8u + 3u + 1u);

    TestSupport::RecordingLink reversed(5, true);
    send_payload(reversed, plain(10, 4));
    EXPECT_EQ(reversed.indices(), (std::vector<uint32_t>{2, 1, 0}));
    EXPECT_EQ((*reversed.sent()[0])[1], 5);                  // link index
    EXPECT_EQ((*reversed.sent()[0])[8], 9);                  // chunk of index 2 first
    EXPECT_EQ((*reversed.sent()[2])[8], 1);
}

TEST(LltpPayload, DropsAndRefusals) {
    for (size_t n : {0u, 1u}) {
        TestSupport::RecordingLink link;
        send_payload(link, plain(n, 4));
        EXPECT_TRUE(link.sent().empty()) << n;
    }
    TestSupport::RecordingLink tooMany;
    // 131071 bytes at 2 a packet need 65536 packets, one more than the count MaxPacketCount sends
    // in full.
    send_payload(tooMany, plain(65535 * 2 + 1, 2));
    EXPECT_TRUE(tooMany.sent().empty());
    TestSupport::RecordingLink zero;
    send_payload(zero, plain(100, 0));
    EXPECT_TRUE(zero.sent().empty());
    TestSupport::RecordingLink notWhole;
    // 1000 bytes at 300 a packet leave a remainder of 100; with FEC set this is refused, not
    // padded.
    FramePayload fec = plain(1000, 300);
    fec.fec = LltpFecParams{996, 296};
    send_payload(notWhole, fec);
    EXPECT_TRUE(notWhole.sent().empty());
}

TEST(LltpPayload, MaxPacketCount) {
    TestSupport::RecordingLink link;
    send_payload(link, plain(65535 * 2, 2));
    EXPECT_EQ(link.sent().size(), 65535u);
}

}  // namespace
}  // namespace Mirn::Transport
