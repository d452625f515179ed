// The RaptorQ codec against Debian's liblcrq: for the same frame and symbol size the source and
// repair symbols are byte-identical, and each side decodes the other's symbols after loss.

#include <gtest/gtest.h>

#include <random>

#include "transport/lcrq_peer.h"
#include "transport/raptorq/fec.h"
#include "transport/raptorq/gf256.h"
#include "transport/raptorq/raptorq.h"

namespace Mirn::Raptorq {
namespace {

// The seed is fixed by the caller, so a failing case repeats with the same bytes; each byte is the
// low eight bits of one draw.
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// Packets lie back to back, each a payload ID followed by `t` symbol bytes. With t = 8 and a
// 4-byte ID, index 2 gives bytes 28 up to 36. Nothing checks the range, so `index` must be below
// the encoder's packet count.
std::vector<uint8_t> packet_symbol(const std::vector<uint8_t>& packets, uint16_t t, uint32_t index) {
    const size_t size = t + kFecPayloadIdSize;
    return std::vector<uint8_t>(packets.begin() + index * size + kFecPayloadIdSize, packets.begin() + (index + 1) * size);
}

TEST(Gf256, FieldOfTheRfc) {
    EXPECT_EQ(gf_exp(8), 0x1D);  // x^8 = x^4 + x^3 + x^2 + 1
    // Zero has no inverse, so the loop starts at 1. The counter is an int because a uint8_t would
    // wrap before reaching 256.
    for (int a = 1; a < 256; ++a) EXPECT_EQ(gf_mul(static_cast<uint8_t>(a), gf_inv(static_cast<uint8_t>(a))), 1);
    // The symbol path agrees with octet arithmetic at every length around the vector widths.
    for (size_t n : {1u, 15u, 16u, 17u, 31u, 32u, 33u, 100u, 1280u}) {
        const auto src = random_bytes(n, 1);
        // The destination starts out non-zero, so a row routine that overwrote instead of adding
        // would fail here.
        auto dst = random_bytes(n, 2);
        auto expected = dst;
        for (size_t i = 0; i < n; ++i) expected[i] ^= gf_mul(0x53, src[i]);
        gf_muladd_row(dst.data(), src.data(), 0x53, n);
        EXPECT_EQ(dst, expected) << n;
    }
}

TEST(Raptorq, ParametersOfTheSystematicTable) {
    struct Case { uint32_t k, kPrime, s, h, w; };
    // A block is padded up to the next tabulated size: 1 and 10 symbols share the row for 10,
    // while 11 moves on to 12. 56403 is the largest size and needs no padding.
    for (const Case& c : std::initializer_list<Case>{{1, 10, 7, 10, 17}, {10, 10, 7, 10, 17}, {11, 12, 7, 10, 19},
                                                     {65, 69, 13, 10, 79}, {56403, 56403, 907, 16, 56951}}) {
        BlockParams p;
        ASSERT_TRUE(block_params(c.k, p)) << c.k;
        EXPECT_EQ(p.kPrime, c.kPrime) << c.k;
        EXPECT_EQ(p.s, c.s) << c.k;
        EXPECT_EQ(p.h, c.h) << c.k;
        EXPECT_EQ(p.w, c.w) << c.k;
    }
    BlockParams p;
    EXPECT_FALSE(block_params(0, p));
    EXPECT_FALSE(block_params(56404, p));
}

// Frames of one to a few hundred symbols and several symbol sizes.
struct FrameCase {
    size_t length;
    uint16_t t;
    // Read only by the byte-for-byte test; the loss test works out its own repair count.
    uint32_t repair;
};
// 65536 / 64 fills 1024 symbols exactly, while the single byte leaves most of its 8-byte symbol to
// padding.
const FrameCase kFrames[] = {{1000, 256, 2}, {1, 8, 4}, {83000, 1280, 20}, {10000, 528, 3}, {65536, 64, 40},
                             {12345, 1376, 10}, {250000, 1024, 30}};

TEST(Raptorq, SymbolsMatchLiblcrqByteForByte) {
    for (const FrameCase& c : kFrames) {
        SCOPED_TRACE(testing::Message() << c.length << " bytes, T " << c.t);
        const auto frame = random_bytes(c.length, static_cast<uint32_t>(c.length));
        const auto config = FecConfig{c.length, c.t, 1, 1, 8};
        std::vector<uint8_t> packets;
        uint32_t count = 0;
        ASSERT_TRUE(fec_encode(frame, c.repair, config, packets, count));
        const auto peer = ::Mirn::Test::lcrq_encode(frame, c.t, c.repair);
        // This has to stop the test on a mismatch, since the loop below indexes `peer` up to
        // `count`.
        ASSERT_EQ(count, peer.size());
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* id = packets.data() + i * (c.t + kFecPayloadIdSize);
            ASSERT_EQ(id[0], 0);
            // The symbol number is 24 bits, high byte first: packet 258 carries 0, 1, 2. Numbers
            // run on from source to repair symbols without a gap.
            ASSERT_EQ((id[1] << 16) | (id[2] << 8) | id[3], static_cast<int>(i));
            ASSERT_EQ(packet_symbol(packets, c.t, i), peer[i]) << "ESI " << i;
        }
    }
}

TEST(Raptorq, EachSideDecodesTheOthersSymbolsAfterLoss) {
    std::mt19937 rng(7);
    for (const FrameCase& c : kFrames) {
        SCOPED_TRACE(testing::Message() << c.length << " bytes, T " << c.t);
        const auto frame = random_bytes(c.length, static_cast<uint32_t>(c.length) + 1);
        // Rounds up, so a partly filled last symbol counts: 1000 bytes at T 256 make (1000 + 255)
        // / 256 = 4.
        const uint32_t k = static_cast<uint32_t>((c.length + c.t - 1) / c.t);
        // Enough repair for the loss below: drop about a tenth of the source symbols.
        const uint32_t repair = k / 5 + 4;
        const auto config = FecConfig{c.length, c.t, 1, 1, 8};
        std::vector<uint8_t> packets;
        uint32_t count = 0;
        ASSERT_TRUE(fec_encode(frame, repair, config, packets, count));
        std::vector<uint32_t> kept;
        for (uint32_t esi = 0; esi < count; ++esi) {
            // Only source symbols are dropped, so decoding has to draw on repair symbols.
            if (esi < k && rng() % 10 == 0) continue;
            kept.push_back(esi);
        }
        std::shuffle(kept.begin(), kept.end(), rng);
        // Leaves at most two symbols beyond `k`. The min matters: resizing upwards would append
        // zeros, which would read as extra copies of symbol 0.
        kept.resize(std::min<size_t>(kept.size(), k + 2));

        // liblcrq decodes our symbols.
        std::vector<std::vector<uint8_t>> ours;
        // Keeps `ours` parallel to `kept`: entry i holds the symbol numbered kept[i].
        for (uint32_t esi : kept) ours.push_back(packet_symbol(packets, c.t, esi));
        const auto decodedByPeer = ::Mirn::Test::lcrq_decode(c.length, c.t, kept, ours);
        ASSERT_TRUE(decodedByPeer.has_value());
        EXPECT_EQ(*decodedByPeer, frame);

        // We decode liblcrq's symbols, fed one packet at a time in the same order.
        const auto peer = ::Mirn::Test::lcrq_encode(frame, c.t, repair);
        FecDecoder decoder;
        ASSERT_TRUE(decoder.init(config));
        std::optional<std::span<const uint8_t>> result;
        for (uint32_t esi : kept) {
            std::vector<uint8_t> packet = {0, static_cast<uint8_t>(esi >> 16), static_cast<uint8_t>(esi >> 8),
                                           static_cast<uint8_t>(esi)};
            packet.insert(packet.end(), peer[esi].begin(), peer[esi].end());
            result = decoder.decode(packet);
            // The frame may be complete before all the kept symbols are used.
            if (result) break;
        }
        ASSERT_TRUE(result.has_value());
        // The four-iterator form also compares lengths, so padding left on the end of the frame
        // would fail.
        EXPECT_TRUE(std::equal(result->begin(), result->end(), frame.begin(), frame.end()));
    }
}

}  // namespace
}  // namespace Mirn::Raptorq
