/*
 * Builds command frames and cuts incoming bytes back into messages. Both readers keep a partial
 * message between calls and finish at most one per call, so a caller repeats take while it returns
 * Frame or Line, and uses each result before the next call replaces it. Once spent_ is set, a
 * reader refuses all further input.
 */
#include "plugins/webview/ipc_message/framing.h"

#include <algorithm>
#include <cstring>

namespace Mirn::Webview {

std::string frame_command(std::string_view json) {
    // A text of 300 bytes gets the length bytes 00 00 01 2C.
    const auto n = static_cast<uint32_t>(json.size());
    std::string out;
    out.reserve(4 + json.size());
    out += static_cast<char>(n >> 24);
    out += static_cast<char>(n >> 16);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(n);
    out += json;
    return out;
}

CommandFrameReader::Result CommandFrameReader::take(std::string_view& input) {
    if (spent_) return Result::TooLarge;
    // A frame handed out before is done with now.
    if (headerBytes_ == 4 && payloadBytes_ == length_) {
        headerBytes_ = 0;
        payloadBytes_ = 0;
        length_ = 0;
    }
    while (headerBytes_ < 4) {
        if (input.empty()) return Result::NeedMore;
        header_[headerBytes_++] = static_cast<uint8_t>(input.front());
        input.remove_prefix(1);
        if (headerBytes_ == 4) {
            length_ = uint32_t{header_[0]} << 24 | uint32_t{header_[1]} << 16 | uint32_t{header_[2]} << 8 | header_[3];
            if (length_ > kMaxCommandBytes) {
                spent_ = true;
                return Result::TooLarge;
            }
            // Allocated only after the limit check; a payload of exactly 1024 bytes still fits
            // small_.
            if (length_ > small_.size()) large_.assign(length_, '\0');
        }
    }
    char* target = length_ > small_.size() ? large_.data() : small_.data();
    // A length of 0 copies nothing and gives a Frame at once, with an empty payload.
    const size_t n = std::min(input.size(), static_cast<size_t>(length_) - payloadBytes_);
    if (n > 0) std::memcpy(target + payloadBytes_, input.data(), n);
    payloadBytes_ += n;
    input.remove_prefix(n);
    if (payloadBytes_ < length_) return Result::NeedMore;
    return Result::Frame;
}

std::string_view CommandFrameReader::payload() const {
    if (headerBytes_ < 4 || payloadBytes_ < length_) return {};
    return {length_ > small_.size() ? large_.data() : small_.data(), length_};
}

ReplyLineReader::Result ReplyLineReader::take(std::string_view& input) {
    if (spent_) return Result::TooLong;
    const size_t end = input.find('\n');
    const size_t n = end == std::string_view::npos ? input.size() : end;
    // Checked before appending, so pending_ never grows past the limit; the line feed is not
    // counted.
    if (pending_.size() + n > kMaxReplyLineBytes) {
        spent_ = true;
        return Result::TooLong;
    }
    pending_.append(input.data(), n);
    if (end == std::string_view::npos) {
        input = {};
        return Result::NeedMore;
    }
    input.remove_prefix(end + 1);
    // The swap avoids copying a long line and leaves the old line's storage to pending_ for reuse.
    line_.swap(pending_);
    pending_.clear();
    return Result::Line;
}

}  // namespace Mirn::Webview
