// The link's framing: command frames (4-byte big-endian length, then the text) taken from a
// byte stream however it is cut, the 16 MiB bound on a declared length, and reply lines.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/webview/ipc_message/framing.h"

namespace Mirn::Webview {
namespace {

// Every frame the reader finds in `stream` fed in pieces of `piece` bytes.
std::vector<std::string> frames_of(const std::string& stream, size_t piece, bool* tooLarge = nullptr) {
    // One reader serves all the pieces, since a header or text cut at a piece's end has to be
    // carried over to the next take.
    CommandFrameReader reader;
    std::vector<std::string> out;
    for (size_t at = 0; at < stream.size(); at += piece) {
        std::string_view input(stream.data() + at, std::min(piece, stream.size() - at));
        // One piece can hold several frames, so take is repeated on the same view until it asks
        // for more.
        for (;;) {
            const CommandFrameReader::Result r = reader.take(input);
            if (r == CommandFrameReader::Result::Frame) out.emplace_back(reader.payload());
            if (r == CommandFrameReader::Result::TooLarge) {
                if (tooLarge) *tooLarge = true;
                return out;
            }
            if (r == CommandFrameReader::Result::NeedMore) break;
        }
    }
    return out;
}

TEST(WebviewFraming, FrameIsBigEndianLengthThenText) {
    // The length 10 is given explicitly (4 header bytes and 6 of text) because the literal begins
    // with NUL bytes, at which a plain C string would end.
    EXPECT_EQ(frame_command("\"Quit\""), std::string("\0\0\0\x06\"Quit\"", 10));
    // 0x010203 is 66051 bytes; its length bytes all differ, so any swapped order would show.
    const std::string big(0x010203, 'x');
    const std::string framed = frame_command(big);
    EXPECT_EQ(framed.substr(0, 4), std::string("\x00\x01\x02\x03", 4));
    EXPECT_EQ(framed.size(), big.size() + 4);
}

TEST(WebviewFraming, FramesReadTheSameHoweverTheStreamIsCut) {
    const std::vector<std::string> texts = {"\"Heartbeat\"", "", std::string(1024, 'a'), std::string(1025, 'b'),
                                            std::string(70000, 'c'), "{\"Focused\":true}"};
    std::string stream;
    for (const std::string& t : texts) stream += frame_command(t);
    // Pieces of 1 and 3 bytes cut inside a header, 4 ends just after the first one, and
    // stream.size() delivers everything in a single take.
    for (const size_t piece : {size_t{1}, size_t{3}, size_t{4}, size_t{7}, size_t{1024}, size_t{4096}, stream.size()}) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(frames_of(stream, piece), texts);
    }
}

TEST(WebviewFraming, MidFrameAndTheBoundOnALength) {
    CommandFrameReader reader;
    std::string_view part("\0\0", 2);
    EXPECT_EQ(reader.take(part), CommandFrameReader::Result::NeedMore);
    EXPECT_TRUE(reader.midFrame());
    // These three bytes finish the length, 00 00 00 01, and bring the one byte of text.
    std::string_view rest("\0\x01x", 3);
    EXPECT_EQ(reader.take(rest), CommandFrameReader::Result::Frame);
    EXPECT_FALSE(reader.midFrame());
    EXPECT_EQ(reader.payload(), "x");

    // 16 MiB itself is allowed (the reader waits for its bytes); one byte more ends the stream.
    bool tooLarge = false;
    // 0x01000000 is 16777216, exactly 16 MiB.
    EXPECT_TRUE(frames_of(std::string("\x01\x00\x00\x00", 4), 4, &tooLarge).empty());
    EXPECT_FALSE(tooLarge);
    CommandFrameReader bounded;
    // The literal is split because a hex escape takes every hex digit after it: unsplit, \x01abc
    // would be read as one escape.
    std::string_view header("\x01\x00\x00\x01" "abc", 7);
    EXPECT_EQ(bounded.take(header), CommandFrameReader::Result::TooLarge);
    EXPECT_EQ(bounded.declaredLength(), kMaxCommandBytes + 1);
    std::string_view more("\0\0\0\0", 4);
    // To a fresh reader four zero bytes would be an empty frame; this one keeps refusing.
    EXPECT_EQ(bounded.take(more), CommandFrameReader::Result::TooLarge);  // spent
}

// The second piece ends one line, holds a whole one and starts a third, so the reader must keep a
// partial line between pieces.
TEST(WebviewFraming, ReplyLinesSplitAtLineFeeds) {
    ReplyLineReader reader;
    std::vector<std::string> lines;
    for (std::string_view piece : {std::string_view("{\"Current"), std::string_view("Scale\":1.0}\n{\"SetMouseCursor\":2}\n{"),
                                   std::string_view("}\n")}) {
        // The loop ends only because take moves the view past what it has read.
        while (!piece.empty()) {
            if (reader.take(piece) == ReplyLineReader::Result::Line) lines.push_back(reader.line());
        }
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"{\"CurrentScale\":1.0}", "{\"SetMouseCursor\":2}", "{}"}));
}

}  // namespace
}  // namespace Mirn::Webview
