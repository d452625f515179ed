/*
 * Builds byte buffers by hand and checks two readers against them: one finds an SEI payload by its
 * identifier and undoes the escaping, the other reads packing records from a frame's tail. Helpers
 * assemble the buffers from pieces, and tables of cases pair each buffer with its expected result.
 * The writer is checked by giving it records the reader produced and comparing bytes. The
 * remaining tests cover copying, moving and crop margins.
 */
#include "types/frame/frame_metadata.h"

#include <gtest/gtest.h>

#include <vector>

#include "mirn_rs/sei_data_search.h"

namespace Mirn {
namespace {

using Bytes = std::vector<uint8_t>;

// A one-number piece such as {16 + 3} is a single byte of value 19, not nineteen bytes, because
// list initialisation picks the vector's element-list constructor.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

const Bytes kUuid(std::begin(mirn_rs::sei_data_search::SEI_METADATA_UUID), std::end(mirn_rs::sei_data_search::SEI_METADATA_UUID));
// Slice start and the SEI NAL header with payload type 5 (user data unregistered).
const Bytes kPrefix = {0x00, 0x00, 0x00, 0x01, 0x65, 0x11, 0x22, 0x00, 0x00, 0x01, 0x06, 0x05};

TEST(FrameMetadata, SeiPayloadIsFoundAndUnescaped) {
    struct Case {
        const char* what;
        Bytes frame;
        std::optional<Bytes> payload;
    };
    Bytes big(300);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i % 200 + 1);
    // The size byte counts the 16 identifier bytes plus the payload after unescaping: {0, 0, 3, 1}
    // takes four bytes in the frame but is declared as 3. With two escapes the declared 6 bytes
    // end at the 2, so the trailing 9 is left out.
    const Case cases[] = {
        {"plain", cat({kPrefix, {16 + 3}, kUuid, {1, 2, 3}, {0x80}}), Bytes{1, 2, 3}},
        {"escape removed", cat({kPrefix, {16 + 3}, kUuid, {0, 0, 3, 1}, {0x80}}), Bytes{0, 0, 1}},
        {"escape in the first two bytes is data", cat({kPrefix, {16 + 3}, kUuid, {0, 3, 5}}), Bytes{0, 3, 5}},
        {"two escapes", cat({kPrefix, {16 + 6}, kUuid, {7, 0, 0, 3, 0, 0, 3, 2, 9}}), Bytes{7, 0, 0, 0, 0, 2}},
        // 316 = 255 + 61: the size byte before the UUID is 61, preceded by one 0xFF.
        {"0xFF-extended size", cat({kPrefix, {0xFF, 61}, kUuid, big}), big},
        {"no user bytes", cat({kPrefix, {16}, kUuid, {1, 2}}), std::nullopt},
        {"no identifier", cat({kPrefix, {19}, {1, 2, 3}}), std::nullopt},
        {"payload runs past the frame", cat({kPrefix, {16 + 9}, kUuid, {1, 2, 3}}), std::nullopt},
        {"escape at the frame's end", cat({kPrefix, {16 + 3}, kUuid, {0, 0, 3}}), std::nullopt},
        {"identifier at the start", cat({kUuid, {1, 2, 3}}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FrameMetadataOption m = parse_frame_metadata_from_sei(c.frame.data(), static_cast<int64_t>(c.frame.size()), 42);
        ASSERT_EQ(m.hasValue(), c.payload.has_value());
        if (!c.payload) continue;
        EXPECT_EQ(m.value.payload, *c.payload);
        EXPECT_EQ(m.value.timestampNs, 42u);
        EXPECT_EQ(m.value.frameNumber, 0);
        EXPECT_EQ(m.value.hasPacking, 0);
        EXPECT_TRUE(m.value.packing.empty());
    }
}

// Coordinates are written low byte first, so 960 (0x03C0) becomes C0 03. With the eight
// coordinates the callers pass, a record is 2 + 8 x 2 = 18 bytes, the unit behind the lengths 18
// and 36.
Bytes record_bytes(uint8_t id, uint8_t flags, std::initializer_list<int16_t> coords) {
    Bytes b = {id, flags};
    for (int16_t c : coords) {
        b.push_back(static_cast<uint8_t>(c & 0xFF));
        b.push_back(static_cast<uint8_t>((c >> 8) & 0xFF));
    }
    return b;
}

// The length counts the bytes in front of the trailer, not its own seven, hence cuts such as 36 +
// 7.
Bytes trailer(uint16_t length) {
    return {static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8), 0, 0, 0, 'V', 'J'};
}

TEST(FrameMetadata, PackingTrailerIsReadFromTheEnd) {
    const Bytes r0 = record_bytes(1, 0x20, {0, 0, 960, 540, 10, 20, 950, 530});
    const Bytes r1 = record_bytes(2, 0, {960, 0, 1920, 540, 960, 0, 1920, 540});
    const Bytes coded = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x21};
    struct Case {
        const char* what;
        Bytes frame;
        int64_t cut;
        size_t records;
    };
    // The cut is the number of bytes to take off the frame's end, zero padding included. With
    // length 20 the record is still found right before the trailer and the two odd bytes in front
    // of it are skipped, yet all 27 bytes are cut. A length of 36 with only 18 bytes in front is
    // rejected.
    const Case cases[] = {
        {"two records", cat({coded, r0, r1, trailer(36)}), 36 + 7, 2},
        {"two bytes of padding", cat({coded, r0, r1, trailer(36), {0, 0}}), 36 + 9, 2},
        {"length beyond a multiple of 18", cat({coded, {0xAA, 0xBB}, r0, trailer(20)}), 20 + 7, 1},
        {"no trailer", cat({coded, r0}), 0, 0},
        {"records before the buffer", cat({r0, trailer(36)}), 0, 0},
        {"too short", Bytes{'V', 'J', 0, 0, 0, 0, 0}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameMetadataOption m;
        EXPECT_EQ(parse_packing_trailer(c.frame.data(), static_cast<int64_t>(c.frame.size()), m), c.cut);
        if (c.cut == 0) {
            EXPECT_FALSE(m.hasValue());
            continue;
        }
        ASSERT_TRUE(m.hasValue());
        EXPECT_EQ(m.value.hasPacking, 1);
        ASSERT_EQ(m.value.packing.size(), c.records);
        const PackingRecord& first = m.value.packing[0];
        EXPECT_EQ(first.videoId, 1);
        EXPECT_EQ(first.flags, kPackingCropped);
        EXPECT_EQ(first.x1, 960);
        EXPECT_EQ(first.cy1, 530);
        if (c.records == 2) {
            EXPECT_EQ(m.value.packing[1].x0, 960);
        }
    }
}

TEST(FrameMetadata, AppendedTrailerIsTheOneTheReaderExpects) {
    const Bytes coded = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x21};
    const Bytes r0 = record_bytes(1, 0x20, {0, 0, 960, 540, 10, 20, 950, 530});
    const Bytes r1 = record_bytes(2, 0, {960, 0, 1920, 540, 960, 0, 1920, 540});
    FrameMetadataOption parsed;
    ASSERT_EQ(parse_packing_trailer(cat({coded, r0, r1, trailer(36)}).data(), 8 + 36 + 7, parsed), 36 + 7);

    Bytes frame = coded;
    ASSERT_TRUE(append_packing_trailer(frame, parsed.value.packing));
    EXPECT_EQ(frame, cat({coded, r0, r1, trailer(36)}));
    Bytes empty = coded;
    ASSERT_TRUE(append_packing_trailer(empty, {}));
    EXPECT_EQ(empty, cat({coded, trailer(0)}));
    Bytes huge = coded;
    // 3641 records need 3641 x 18 = 65538 bytes, just over the 65535 a 16-bit length can hold;
    // 3640 would need 65520. A refusal must leave the frame unchanged.
    EXPECT_FALSE(append_packing_trailer(huge, std::vector<PackingRecord>(3641)));
    EXPECT_EQ(huge, coded);
}

TEST(FrameMetadata, TrailerAddsToPresentMetadata) {
    const Bytes frame = cat({{1, 2, 3}, record_bytes(4, 0, {0, 0, 10, 10, 0, 0, 10, 10}), trailer(18)});
    FrameMetadataOption m = FrameMetadataOption::some(FrameMetadata{{9, 9}, 5, 7, 0, {}});
    // 18 record bytes and 7 trailer bytes make 25. The payload and frame number set beforehand
    // must survive the parse.
    EXPECT_EQ(parse_packing_trailer(frame.data(), static_cast<int64_t>(frame.size()), m), 25);
    EXPECT_EQ(m.value.payload, (Bytes{9, 9}));
    EXPECT_EQ(m.value.frameNumber, 7);
    ASSERT_EQ(m.value.packing.size(), 1u);
    EXPECT_EQ(m.value.packing[0].videoId, 4);
}

TEST(FrameMetadata, CopiesAndMovesCarryBothVectors) {
    FrameMetadata a{{1, 2}, 10, 3, 1, {PackingRecord{5, 0, 1, 2, 3, 4, 5, 6, 7, 8}}};
    FrameMetadata copy = a;
    EXPECT_EQ(copy, a);
    // The copy was taken before this move, so it still holds the original values. Reading a
    // afterwards is deliberate: both its vectors must be empty.
    FrameMetadata moved;
    moved = std::move(a);
    EXPECT_EQ(moved, copy);
    EXPECT_TRUE(a.payload.empty());
    EXPECT_TRUE(a.packing.empty());
}

TEST(FrameMetadata, PackingMarginsAreFractionsOfTheArea) {
    const PackingRecord r{1, kPackingCropped, 0, 0, 200, 100, 20, 10, 190, 80};
    // Left is (20 - 0) / 200 = 0.1 and right (200 - 190) / 200 = 0.05; top is 10 / 100 and bottom
    // (100 - 80) / 100.
    const PackingMargins m = packing_margins(r);
    EXPECT_FLOAT_EQ(m.left, 0.1f);
    EXPECT_FLOAT_EQ(m.right, 0.05f);
    EXPECT_FLOAT_EQ(m.top, 0.1f);
    EXPECT_FLOAT_EQ(m.bottom, 0.2f);
    const PackingMargins empty = packing_margins(PackingRecord{});
    EXPECT_EQ(empty.left, 0.0f);
}

}  // namespace
}  // namespace Mirn
