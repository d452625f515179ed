// The LLTP packet byte for byte: headers as the writer lays them out, the parser's checks in
// their order, and the frame-number order.

#include <gtest/gtest.h>

#include <zlib.h>

#include "transport/lltp_packet.h"

namespace Mirn::Transport {
namespace {

// The shared pointer made here ends with the function, so the returned view has to keep the bytes
// alive by itself.
QueuedDatagram datagram_of(std::vector<uint8_t> bytes, uint8_t interfaceKind = 0) {
    auto shared = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    QueuedDatagram d;
    d.payload = ByteView::of(shared, 0, shared->size());
    d.interfaceKind = interfaceKind;
    return d;
}

// Builds a Z packet with big-endian fields, link index 3 and frame number 0xFC17 (64535). The
// values are not checked, so a caller can pass a count of 0 or an impossible length and still get
// a matching checksum; the parser must then refuse the packet for the field itself.
std::vector<uint8_t> z_packet(uint16_t count, uint16_t index, uint32_t length, uint16_t t, size_t payload) {
    std::vector<uint8_t> p = {'Z', 3, 0xFC, 0x17, uint8_t(count >> 8), uint8_t(count), uint8_t(index >> 8), uint8_t(index),
                              uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length),
                              uint8_t(t >> 8), uint8_t(t)};
    // zlib's crc32 is the reference the header checksum must equal.
    const uint32_t crc = static_cast<uint32_t>(::crc32(0, p.data(), 14));
    p.insert(p.end(), {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)});
    // The checksum covers only the first 14 bytes, so the filler can have any length; a payload of
    // 0 leaves the bare 18-byte header.
    p.resize(18 + payload, 0xAB);
    return p;
}

// Whether FEC parameters are present decides the form: without them 8 bytes starting with O, with
// them 18 starting with Z. The return value is the length written, so the buffer is sized for the
// longer form.
TEST(LltpHeader, WriterLaysOutOAndZHeaders) {
    uint8_t out[18] = {};
    LltpHeader plain{7, kLltpFirstFrameNumber, 3, 2, std::nullopt};
    ASSERT_EQ(write_lltp_header(plain, out), 8u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{0x4F, 0x07, 0xFC, 0x17, 0x00, 0x03, 0x00, 0x02}));

    LltpHeader fec{3, kLltpFirstFrameNumber, 22, 5, LltpFecParams{10000, 528}};
    ASSERT_EQ(write_lltp_header(fec, out), 18u);
    const std::vector<uint8_t> expected = z_packet(22, 5, 10000, 528, 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 18), expected);
    EXPECT_EQ(out[0], 0x5A);
    // The transfer length takes four bytes and the symbol size two: 10000 is 0x2710 and 528 is
    // 0x0210.
    EXPECT_EQ(std::vector<uint8_t>(out + 8, out + 14), (std::vector<uint8_t>{0x00, 0x00, 0x27, 0x10, 0x02, 0x10}));
}

TEST(LltpHeader, ParserChecksInOrder) {
    using K = PacketError::Kind;
    // An empty error means the packet must parse. For Crc and FecParams the detail is not
    // compared, so those rows carry 0.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::optional<K> error;
        uint32_t detail;  // len, magic or count of the error; payload length on success
    };
    // n is the whole packet length, header included: 20 gives 12 payload bytes, while 5 cuts into
    // the 8-byte header.
    auto o = [](size_t n, uint16_t count, uint16_t index) {
        std::vector<uint8_t> p = {'O', 1, 0, 5, uint8_t(count >> 8), uint8_t(count), uint8_t(index >> 8), uint8_t(index)};
        p.resize(n, 0x11);
        return p;
    };
    // Only the last checksum byte changes and the fields stay valid, so nothing but the checksum
    // can be the reason for refusal.
    auto badCrc = z_packet(1, 0, 1, 8, 5);
    badCrc[17] ^= 1;
    auto badCrcBadCount = z_packet(0, 0, 1, 8, 5);  // count 0 but checksum tested first
    badCrcBadCount[14] ^= 1;
    // Limits are tested from both sides where possible: an O packet of 2048 bytes passes with 2040
    // of payload and 2049 fails. With T 8, a length of 451232 would need 56404 symbols and is
    // refused.
    const std::vector<Case> cases = {
        {"5-byte O", o(5, 1, 0), K::PacketLen, 5},
        {"9-byte O", o(9, 1, 0), std::nullopt, 1},
        {"22-byte Z", z_packet(1, 0, 1, 8, 4), K::PacketLen, 22},
        {"23-byte Z", z_packet(1, 0, 1, 8, 5), std::nullopt, 5},
        {"Z with wrong checksum", badCrc, K::Crc, 0},
        {"checksum before count", badCrcBadCount, K::Crc, 0},
        {"count 10000 index 9999", o(20, 10000, 9999), std::nullopt, 12},
        {"count 10001", o(20, 10001, 0), K::BufferIndexOrCount, 10001},
        {"count 0", o(20, 0, 0), K::BufferIndexOrCount, 0},
        {"index = count", o(20, 4, 4), K::BufferIndexOrCount, 4},
        {"T 56403", z_packet(1, 0, 56400, 56403 & 0xFFFF, 8), K::FecParams, 0},
        {"T 56400 L 56400", z_packet(1, 0, 56400, 56400, 8), std::nullopt, 8},
        {"T 8 L 451232", z_packet(1, 0, 451232, 8, 8), K::FecParams, 0},
        {"T 0 L 0 refused", z_packet(1, 0, 0, 0, 8), K::FecParams, 0},
        {"T 0 L 1", z_packet(1, 0, 1, 0, 8), K::FecParams, 0},
        {"lower-case o", [&] { auto p = o(20, 1, 0); p[0] = 'o'; return p; }(), K::Magic, 0x6F},
        {"2049 bytes", o(2049, 1, 0), K::PacketLen, 2049},
        {"2048 bytes", o(2048, 1, 0), std::nullopt, 2040},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PacketError error;
        auto packet = parse_packet(datagram_of(c.bytes, 3), error);
        if (!c.error) {
            ASSERT_TRUE(packet.has_value()) << error.debugText();
            EXPECT_EQ(packet->data.size, c.detail);
            EXPECT_EQ(packet->interfaceKind, 3);
            continue;
        }
        ASSERT_FALSE(packet.has_value());
        EXPECT_EQ(error.kind, *c.error) << error.debugText();
        if (*c.error == K::PacketLen) {
            EXPECT_EQ(error.len, c.detail);
        } else if (*c.error == K::Magic) {
            EXPECT_EQ(error.magic, c.detail);
        } else if (*c.error == K::BufferIndexOrCount) {
            EXPECT_EQ(error.count, c.detail);
        }
    }
    PacketError e;
    e.kind = K::PacketLen;
    e.len = 5;
    EXPECT_EQ(e.debugText(), "PacketLen { len: 5 }");
}

// Builds its datagram by hand, because the test needs the buffer's own address to show that the
// payload points 18 bytes into it.
TEST(LltpHeader, ParsedFieldsAndZeroCopyPayload) {
    const auto bytes = z_packet(22, 21, 10000, 528, 532);
    PacketError error;
    auto shared = std::make_shared<const std::vector<uint8_t>>(bytes);
    QueuedDatagram d;
    d.payload = ByteView::of(shared, 0, shared->size());
    auto packet = parse_packet(std::move(d), error);
    ASSERT_TRUE(packet.has_value());
    EXPECT_EQ(packet->linkIndex, 3u);
    EXPECT_EQ(packet->frameNo, 64535u);
    EXPECT_EQ(packet->bufferCount, 22u);
    EXPECT_EQ(packet->bufferIndex, 21u);
    ASSERT_TRUE(packet->fec.has_value());
    EXPECT_EQ(packet->fec->transferLength, 10000u);
    EXPECT_EQ(packet->fec->symbolSize, 528);
    EXPECT_EQ(packet->data.data, shared->data() + 18);  // a view, not a copy
}

// Numbers wrap at 65536, so 0 comes after 65535, and 100 is newer than 40000 because it lies 25636
// ahead, less than half the range. Exactly half apart (0 and 32768) the order is 0 although the
// numbers differ, and each counts as newer than the other; an order of 0 therefore does not prove
// equality.
TEST(LltpFrameNumbers, SerialOrder) {
    struct Case { uint32_t a, b; int order; bool newer; };
    for (const Case& c : std::initializer_list<Case>{{5, 6, -1, false}, {6, 5, 1, true}, {65535, 0, -1, false},
                                                     {0, 65535, 1, true}, {64535, 64535, 0, false},
                                                     {0, 32768, 0, true}, {32768, 0, 0, true}, {100, 40000, 1, true}}) {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
        EXPECT_EQ(compare_frame_numbers(c.a, c.b), c.order);
        EXPECT_EQ(frame_number_newer(c.a, c.b), c.newer);
    }
}

TEST(LinkDatagram, TypeByteLast) {
    const uint8_t keepAlive = 0;
    const SharedBytes d = build_packet(&keepAlive, 1, NetworkPacketType::KeepAlive);
    EXPECT_EQ(*d, (std::vector<uint8_t>{0x00, 0x05}));
    auto split = split_datagram(d);
    ASSERT_TRUE(split.has_value());
    EXPECT_EQ(split->type, 5);
    EXPECT_EQ(split->payload.size, 1u);
    // The vector holds a single byte of value 5: a type with no payload before it is refused.
    EXPECT_FALSE(split_datagram(std::make_shared<const std::vector<uint8_t>>(1, 5)).has_value());
    EXPECT_STREQ(packet_type_name(7), "P2P");
    // An unknown type gives a null pointer, not an empty string, so callers must check before
    // printing the name.
    EXPECT_EQ(packet_type_name(8), nullptr);
}

}  // namespace
}  // namespace Mirn::Transport
