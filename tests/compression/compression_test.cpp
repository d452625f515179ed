/*
 * Tests the compressed form used for messages: an uncompressed header, the length of the rest as
 * four little-endian bytes, then a raw LZ4 block. The compress and decompress helpers wrap the
 * library calls, whose results go into a PodVec that the caller reuses and finally frees. Round
 * trips cover good input, and form_of assembles damaged or unusual forms by hand. Bad data must
 * yield -1 with the output unchanged, while misuse by the caller ends the process.
 */
#include <gtest/gtest.h>

#include <lz4.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "compression/compression.h"
#include "utils/log_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes_of(const PodVec<uint8_t>& v) { return Bytes(v.data, v.data + v.len); }

// Returns a copy, so a result stays valid when the next call overwrites out.
Bytes compress(const Bytes& input, int32_t header, PodVec<uint8_t>& out) {
    static const uint8_t nothing = 0;  // callers always pass a buffer, also for zero bytes
    mirn_rs::compression::compress(input.empty() ? &nothing : input.data(), static_cast<int32_t>(input.size()), header,
                                   &out);
    return bytes_of(out);
}

int32_t decompress(const Bytes& form, int32_t header, PodVec<uint8_t>& out) {
    return mirn_rs::compression::decompress(form.data(), static_cast<int32_t>(form.size()), header, &out);
}

TEST(Lz4Block, RoundTripsWithTheHeaderUntouched) {
    // The fixed seed gives the same noise on every run, so the size comparison below cannot vary.
    std::mt19937 rng(7);
    Bytes noise(3000);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
    Bytes text;
    for (int i = 0; i < 200; ++i) text.insert(text.end(), {'s', 't', 'i', 't', 'c', 'h', ' '});
    struct Case {
        const char* what;
        Bytes input;
        int32_t header;
    };
    PodVec<uint8_t> form{}, back{};
    for (const Case& c : {Case{"repetitive", text, 2}, Case{"noise", noise, 2}, Case{"no header", text, 0},
                          Case{"header only", Bytes{0xab, 0xcd}, 2}, Case{"empty", Bytes{}, 0},
                          Case{"one byte", Bytes{42}, 0}}) {
        SCOPED_TRACE(c.what);
        const Bytes compressed = compress(c.input, c.header, form);
        // Even an empty payload takes four length bytes and one LZ4 token. Asserting this first
        // also keeps the reads of field[0] to field[3] in bounds.
        ASSERT_GE(compressed.size(), static_cast<size_t>(c.header) + 5);
        EXPECT_TRUE(std::equal(c.input.begin(), c.input.begin() + c.header, compressed.begin()));
        // The length field counts only what follows the header: 1400 bytes of text with a header
        // of 2 give 1398, and "header only" gives 0.
        const uint32_t n = static_cast<uint32_t>(c.input.size()) - static_cast<uint32_t>(c.header);
        const uint8_t* field = compressed.data() + c.header;
        EXPECT_EQ(uint32_t{field[0]} | uint32_t{field[1]} << 8 | uint32_t{field[2]} << 16 | uint32_t{field[3]} << 24, n);
        ASSERT_EQ(decompress(compressed, c.header, back), 0);
        EXPECT_EQ(bytes_of(back), c.input);
    }
    EXPECT_LT(compress(text, 2, form).size(), text.size() / 10);
    EXPECT_GT(compress(noise, 2, form).size(), noise.size());  // incompressible: callers keep the original
    pod_vec_free(&form);
    pod_vec_free(&back);
}

TEST(Lz4Block, ReusesTheOutputVector) {
    PodVec<uint8_t> out{};
    const Bytes big(5000, 'a'), small{1, 2, 3};
    compress(big, 0, out);
    // Five thousand equal bytes compress well but still need more room than the 8 bytes of the
    // second result, so an unchanged capacity shows that the buffer was kept.
    const int32_t capacity = out.capacity;
    compress(small, 0, out);
    EXPECT_EQ(out.capacity, capacity);
    EXPECT_EQ(out.len, 4 + 4);  // length field, then a token and the 3 literals
    pod_vec_free(&out);
}

// The form header | length | block built by hand from a raw LZ4 block.
Bytes form_of(const Bytes& header, uint32_t announced, const Bytes& block) {
    Bytes form = header;
    // Writes the low byte first: 1000 (0x3e8) becomes e8 03 00 00.
    for (int i = 0; i < 4; ++i) form.push_back(static_cast<uint8_t>(announced >> (8 * i)));
    form.insert(form.end(), block.begin(), block.end());
    return form;
}

TEST(Lz4Block, RefusesMalformedFormsWithoutTouchingTheOutput) {
    // A block of the 3 literals "abc".
    const Bytes abc = {0x30, 'a', 'b', 'c'};
    struct Case {
        const char* what;
        Bytes form;
    };
    // The high half of an LZ4 token counts literals and the low half is the match length less 4.
    // So 0x50 promises five literals where two follow, and 0x14 means one literal and then a match
    // of 8 bytes, whose offset of 0 or 5 cannot point into the single byte written so far.
    const Case cases[] = {
        {"length field only", form_of({9, 9}, 3, {})},
        {"less than a length field", Bytes{9, 9, 1, 0}},
        {"announces fewer bytes than the block holds", form_of({9, 9}, 2, abc)},
        {"literal run past the end", form_of({9, 9}, 10, {0x50, 'a', 'b'})},
        {"match offset of zero", form_of({9, 9}, 20, {0x14, 'a', 0x00, 0x00, 0x00})},
        {"match offset before the output", form_of({9, 9}, 20, {0x14, 'a', 0x05, 0x00, 0x00})},
        {"hostile length and garbage", form_of({9, 9}, 0xffffffffu, {0xff, 0xff, 0xff})},
    };
    PodVec<uint8_t> out{};
    // A marker value: it must survive each refusal, so a decoder that cleared or partly filled the
    // output before failing would be caught.
    out.push(77);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mirn::TestUtil::LogCapture log;
        EXPECT_EQ(decompress(c.form, 2, out), -1);
        EXPECT_TRUE(log.contains("ComChannels Decompression Error: ")) << log.all();
        ASSERT_EQ(out.len, 1);
        EXPECT_EQ(out.data[0], 77);
    }
    pod_vec_free(&out);
}

TEST(Lz4Block, AcceptsABlockShorterThanAnnounced) {
    PodVec<uint8_t> out{};
    // Announces 1000 bytes (or 4 GiB) but the block holds "abc": the result is the three bytes.
    for (uint32_t announced : {1000u, 0xffffffffu}) {
        // The announced length is an upper limit, not an exact size; the output must be cut to the
        // two header bytes plus the three decoded ones.
        ASSERT_EQ(decompress(form_of({1, 2}, announced, {0x30, 'a', 'b', 'c'}), 2, out), 0);
        EXPECT_EQ(bytes_of(out), (Bytes{1, 2, 'a', 'b', 'c'}));
    }
    pod_vec_free(&out);
}

using Lz4BlockDeathTest = testing::Test;

TEST_F(Lz4BlockDeathTest, CallerErrorsEndTheProcess) {
    PodVec<uint8_t> out{};
    const uint8_t data[4] = {};
    EXPECT_DEATH(mirn_rs::compression::compress(data, 4, 0, nullptr), "assertion failed: !compressed_data.is_null\\(\\)");
    EXPECT_DEATH(mirn_rs::compression::compress(nullptr, 4, 0, &out), "assertion failed: !data.is_null\\(\\)");
    EXPECT_DEATH(mirn_rs::compression::compress(data, -1, 0, &out), "assertion failed: data_size >= 0");
    // A header of 5 bytes cannot fit in 4 bytes of data; accepting it would make the payload
    // length negative.
    EXPECT_DEATH(mirn_rs::compression::compress(data, 4, 5, &out), "assertion failed");
    EXPECT_DEATH(mirn_rs::compression::decompress(data, 4, 0, nullptr), "!decompressed_data.is_null\\(\\)");
    EXPECT_DEATH(mirn_rs::compression::decompress(data, 4, -1, &out), "assertion failed");
}

}  // namespace
