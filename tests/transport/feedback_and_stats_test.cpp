// Feedback and statistics messages: the encodings of the examples byte for byte, a decode of
// every field kind, and protoc --decode_raw reading what we write as the protobuf it is.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "transport/feedback_and_stats.h"

namespace Mirn::Transport {
namespace {

// Encodes into a buffer of kFeedbackBufferSize and cuts it to the reported length. A refusal is
// recorded as a failure but does not end the test, so value_or(0) gives an empty vector instead of
// reading an empty optional.
std::vector<uint8_t> encode(const FeedbackRecord& f, std::vector<LinkFeedback> links = {}) {
    std::vector<uint8_t> out(kFeedbackBufferSize);
    auto n = encode_feedback(f, links, out);
    EXPECT_TRUE(n.has_value());
    out.resize(n.value_or(0));
    return out;
}

TEST(FeedbackMessage, EncodesTheExamples) {
    // Fields equal to zero are left out, so a default record without links takes no bytes.
    EXPECT_TRUE(encode(FeedbackRecord{}).empty());
    FeedbackRecord f;
    f.frame_number = 300;
    // 0x20 is field 4 as a varint (4 << 3 | 0). 300 goes low seven bits first: 0x2C with the
    // continuation bit is 0xAC, then 300 >> 7 = 2.
    EXPECT_EQ(encode(f), (std::vector<uint8_t>{0x20, 0xAC, 0x02}));
    f = {};
    f.missing_count = -1;
    // A negative count is sign-extended to 64 bits, hence ten varint bytes.
    EXPECT_EQ(encode(f), (std::vector<uint8_t>{0x18, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}));
    LinkFeedback link;
    link.link_index = 2;
    EXPECT_EQ(encode(FeedbackRecord{}, {link}), (std::vector<uint8_t>{0x3A, 0x02, 0x28, 0x02}));
    // A link with only zero fields is still written, as key and length 0, so the number of links
    // survives.
    EXPECT_EQ(encode(FeedbackRecord{}, {LinkFeedback{}}), (std::vector<uint8_t>{0x3A, 0x00}));
    f = {};
    f.target_usage = -0.0f;
    f.frame_usage = 1.0f;
    // -0.0f compares equal to zero and is left out too; 1.0f is 0x3F800000, written lowest byte
    // first.
    EXPECT_EQ(encode(f), (std::vector<uint8_t>{0x15, 0x00, 0x00, 0x80, 0x3F}));
    std::vector<uint8_t> tiny(2);
    f = {};
    f.frame_number = 300;
    EXPECT_FALSE(encode_feedback(f, {}, tiny).has_value());  // refused, not a crash
}

TEST(StreamerStatistics, DecodesAndRejects) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool ok;
        float kiloBytes;
        uint8_t fromGateway;
    };
    // A key byte is field << 3 | wire type: 0x0D is field 1 as fixed32, 0x4B and 0x4C open and
    // close a group of field 9. Unknown fields are skipped, but a known one with the wrong wire
    // type fails. The overlong varint has eleven bytes where 64 bits need at most ten.
    for (const Case& c : std::initializer_list<Case>{
             {"float field 1", {0x0D, 0x00, 0x00, 0x80, 0x3F}, true, 1.0f, 0},
             {"truncated float", {0x0D, 0x00, 0x00}, false, 0, 0},
             {"field 1 as varint", {0x08, 0x01}, false, 0, 0},
             {"unknown field 9 varint", {0x48, 0x05, 0x0D, 0x00, 0x00, 0x80, 0x3F}, true, 1.0f, 0},
             {"unknown field 9 bytes", {0x4A, 0x02, 0xAA, 0xBB}, true, 0, 0},
             {"unknown field 9 group", {0x4B, 0x08, 0x01, 0x4C}, true, 0, 0},
             {"unbalanced group", {0x4B, 0x08, 0x01}, false, 0, 0},
             {"field number 0", {0x00, 0x01}, false, 0, 0},
             {"from_gateway 2", {0x28, 0x02}, true, 0, 1},
             {"empty", {}, true, 0, 0},
             {"overlong varint", {0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, false, 0, 0},
             {"length beyond the end", {0x4A, 0x7F, 0x00}, false, 0, 0},
         }) {
        SCOPED_TRACE(c.name);
        StreamerStatisticsRecord stats;
        stats.bandwidth_mbit = 42.0f;  // left untouched on failure
        EXPECT_EQ(decode_streamer_statistics(c.bytes, stats), c.ok);
        if (c.ok) {
            EXPECT_EQ(stats.kilo_bytes_in_flight, c.kiloBytes);
            EXPECT_EQ(stats.from_gateway, c.fromGateway);
            // No case carries the bandwidth, so a successful decode must have replaced the whole
            // record, not merged into it.
            EXPECT_EQ(stats.bandwidth_mbit, 0.0f);
        } else {
            EXPECT_EQ(stats.bandwidth_mbit, 42.0f);
        }
    }
}

TEST(FeedbackMessage, RoundTripsThroughBothReaders) {
    FeedbackRecord f{0.8f, 0.25f, -3, 65535, 123456789012ull, 5000000ull};
    std::vector<LinkFeedback> links = {{0.5f, 12.5f, 3.0f, 250000000, 0}, {0.9f, 40.0f, 0.0f, -1, 7}};
    const auto bytes = encode(f, links);
    FeedbackRecord back;
    std::vector<LinkFeedback> backLinks;
    ASSERT_TRUE(decode_feedback(bytes, back, backLinks));
    EXPECT_EQ(back.missing_count, -3);
    EXPECT_EQ(back.frame_number, 65535);
    EXPECT_EQ(back.finish_time_ns, 123456789012ull);
    ASSERT_EQ(backLinks.size(), 2u);
    EXPECT_EQ(backLinks[1].link_index, 7);
    EXPECT_EQ(backLinks[1].ns_since_last_data, -1);
    EXPECT_EQ(backLinks[0].bandwidth_mbit, 12.5f);

    StreamerStatisticsRecord s{1.5f, 20.0f, 31.25f, 99, 1, 0.75f};
    std::vector<uint8_t> out(64);
    auto n = encode_streamer_statistics(s, out);
    ASSERT_TRUE(n.has_value());
    // The unused tail has to go: its zero bytes would be read as field number 0, which the decoder
    // rejects.
    out.resize(*n);
    StreamerStatisticsRecord sb;
    ASSERT_TRUE(decode_streamer_statistics(out, sb));
    EXPECT_EQ(sb.round_trip_time_ms, 31.25f);
    EXPECT_EQ(sb.emit_time, 99u);
    EXPECT_EQ(sb.from_gateway, 1);
}

#ifdef MIRN_PROTOC
TEST(FeedbackMessage, ProtocReadsTheFields) {
    // The zeros here are left out of the message, so fields 1 and 6, and the link's 1 and 3, are
    // absent from the expected text.
    FeedbackRecord f{0.0f, 1.0f, -1, 300, 7, 0};
    LinkFeedback link{0.0f, 2.0f, 0.0f, 5, 2};
    const auto bytes = encode(f, {link});
    const std::string path = testing::TempDir() + "feedback.bin";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before protoc opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::string command = std::string(MIRN_PROTOC) + " --decode_raw < " + path;
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
    ASSERT_EQ(pclose(pipe), 0);
    // protoc shows fixed32 as 0x hex, varints as unsigned decimals, nested messages in braces.
    EXPECT_EQ(text,
              "2: 0x3f800000\n"
              "3: 18446744073709551615\n"
              "4: 300\n"
              "5: 7\n"
              "7 {\n"
              "  2: 0x40000000\n"
              "  4: 5\n"
              "  5: 2\n"
              "}\n");
}
#endif

}  // namespace
}  // namespace Mirn::Transport
