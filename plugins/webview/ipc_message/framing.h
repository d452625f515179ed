#pragma once
// How messages travel on the web view's TCP link. Plug-in to child: a frame of a 4-byte
// big-endian length N and N bytes of one command's JSON text. Child to plug-in: one reply's
// compact JSON text and a line feed (the JSON never holds a raw line feed).
//
// CommandFrameReader takes the bytes of the stream as they come (any split, several frames in
// one piece) and hands out each whole frame; payloads of up to 1024 bytes are kept without
// allocating. A frame that declares more than kMaxCommandBytes is refused where its length is
// read: the link closes the connection rather than allocating what a peer asks for.
// ReplyLineReader does the same for the reply lines. One reader per connection and thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Mirn::Webview {

inline constexpr uint32_t kMaxCommandBytes = 16u * 1024u * 1024u;
inline constexpr size_t kMaxReplyLineBytes = 16u * 1024u * 1024u;

// The frame of one command's text: its length, big-endian, then the text.
std::string frame_command(std::string_view json);

class CommandFrameReader {
public:
    enum class Result { NeedMore, Frame, TooLarge };

    // Consumes bytes from the front of `input` up to the end of the next frame. Frame: payload()
    // holds it until the next call. TooLarge: the frame's length (declaredLength()) exceeds
    // kMaxCommandBytes; the reader is spent for this stream. NeedMore: all of `input` was taken.
    Result take(std::string_view& input);
    std::string_view payload() const;
    uint32_t declaredLength() const { return length_; }
    // Bytes of a frame not yet complete were taken (its length or part of its payload).
    bool midFrame() const { return headerBytes_ > 0 && !(headerBytes_ == 4 && payloadBytes_ == length_); }

private:
    std::array<uint8_t, 4> header_{};
    size_t headerBytes_ = 0;  // 0..4, and 4 while the payload comes
    uint32_t length_ = 0;
    size_t payloadBytes_ = 0;
    std::array<char, 1024> small_{};
    std::vector<char> large_;
    bool spent_ = false;
};

class ReplyLineReader {
public:
    enum class Result { NeedMore, Line, TooLong };
    // Consumes bytes up to and including the next line feed. Line: line() holds the text before
    // it. TooLong: a line passed kMaxReplyLineBytes; the reader is spent for this stream.
    Result take(std::string_view& input);
    const std::string& line() const { return line_; }

private:
    std::string pending_;
    std::string line_;
    bool spent_ = false;
};

}  // namespace Mirn::Webview
