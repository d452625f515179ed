/*
 * Reads RTSP replies out of a growing byte buffer and writes request texts. Received bytes are
 * appended to the reader, and next is then called until it asks for more; each call parses from
 * the first unconsumed byte and moves past a reply only once its headers and body are all there. A
 * reply owns copies of its texts, so it outlives changes to the buffer. After an error the read
 * position stays at the bad reply, so the reader does not recover.
 */
#include "mirn_rs/video/rtsp_message.h"

#include <cctype>

namespace mirn_rs::video::rtsp {

bool equals_ignore_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // The cast keeps bytes above 127 from reaching tolower as negative numbers, for which its
        // behaviour is undefined.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Returns a view into the caller's text. A carriage return is removed only at the end, which lets
// lines cut at the newline end in either CRLF or a bare LF.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// The view points into this reply's headers and must not be used after the reply is changed or
// destroyed.
std::optional<std::string_view> RtspResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equals_ignore_case(key, name)) return std::string_view(value);
    }
    return std::nullopt;
}

std::vector<std::string_view> RtspResponse::headers_named(std::string_view name) const {
    std::vector<std::string_view> out;
    for (const auto& [key, value] : headers) {
        if (equals_ignore_case(key, name)) out.emplace_back(value);
    }
    return out;
}

int64_t RtspResponse::cseq() const {
    const std::optional<std::string_view> text = header("CSeq");
    // Ten digits hold every 32-bit number and cannot overflow the 64-bit sum below.
    if (!text || text->empty() || text->size() > 10) return -1;
    int64_t value = 0;
    for (const char c : *text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

void RtspResponseReader::append(const uint8_t* data, size_t size) {
    // Consumed bytes are dropped lazily: at no cost when everything was read, otherwise only after
    // more than 64 KiB of them have gathered, so the rest is not moved for every small reply.
    if (start_ > 0 && start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    } else if (start_ > 64 * 1024) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    buffer_.append(reinterpret_cast<const char*>(data), size);
}

RtspResponseReader::Result RtspResponseReader::next(RtspResponse& response, std::string& error) {
    for (;;) {
        std::string_view view(buffer_);
        view.remove_prefix(start_);
        // Blank lines between messages are allowed.
        while (!view.empty() && (view.front() == '\r' || view.front() == '\n')) {
            view.remove_prefix(1);
            ++start_;
        }
        if (view.empty()) return Result::need_more;
        // The length covers only the payload: with length bytes 0x01 0x02 the payload is 258
        // bytes, and 262 are skipped. A partly received block stays in the buffer until the rest
        // arrives.
        if (view.front() == '$') {  // interleaved data the server sends anyway
            if (view.size() < 4) return Result::need_more;
            const size_t length = (static_cast<uint8_t>(view[2]) << 8) | static_cast<uint8_t>(view[3]);
            if (view.size() < 4 + length) return Result::need_more;
            start_ += 4 + length;
            continue;
        }

        // Headers: up to the first empty line, with the per-line and total bounds.
        size_t at = 0;
        size_t headerEnd = std::string_view::npos;
        std::vector<std::string_view> lines;
        while (at < view.size()) {
            const size_t newline = view.find('\n', at);
            if (newline == std::string_view::npos) {
                // The bound also holds for a line whose end has not come yet; otherwise a line
                // without a newline could grow the buffer without limit.
                if (view.size() - at > kMaxLineBytes) {
                    error = "RTSP reply line longer than 8 KiB";
                    return Result::error;
                }
                break;
            }
            if (newline - at > kMaxLineBytes) {
                error = "RTSP reply line longer than 8 KiB";
                return Result::error;
            }
            const std::string_view line = trim(view.substr(at, newline - at));
            at = newline + 1;
            if (line.empty()) {
                headerEnd = at;
                break;
            }
            lines.push_back(line);
        }
        if (headerEnd == std::string_view::npos) {
            if (view.size() > kMaxHeaderBytes) {
                error = "RTSP reply headers longer than 64 KiB";
                return Result::error;
            }
            return Result::need_more;
        }
        if (headerEnd > kMaxHeaderBytes) {
            error = "RTSP reply headers longer than 64 KiB";
            return Result::error;
        }

        RtspResponse out;
        if (lines.empty()) {  // a line of blanks where the status line belongs
            error = "not an RTSP/1.0 reply";
            return Result::error;
        }
        const std::string_view status = lines.front();
        // The length is checked before the digits are read. In "RTSP/1.0 200 OK" the digits are at
        // 9 to 11, the blank at 12 and the reason starts at 13; a reply that ends after the number
        // is accepted with an empty reason.
        if (status.substr(0, 9) != "RTSP/1.0 " || status.size() < 12 || !std::isdigit(static_cast<unsigned char>(status[9])) ||
            !std::isdigit(static_cast<unsigned char>(status[10])) || !std::isdigit(static_cast<unsigned char>(status[11])) ||
            (status.size() > 12 && status[12] != ' ')) {
            error = "not an RTSP/1.0 reply";
            return Result::error;
        }
        out.status = (status[9] - '0') * 100 + (status[10] - '0') * 10 + (status[11] - '0');
        if (status.size() > 13) out.reason = std::string(status.substr(13));
        for (size_t i = 1; i < lines.size(); ++i) {
            const size_t colon = lines[i].find(':');
            if (colon == std::string_view::npos || colon == 0) {
                error = "malformed RTSP header line";
                return Result::error;
            }
            out.headers.emplace_back(std::string(trim(lines[i].substr(0, colon))),
                                     std::string(trim(lines[i].substr(colon + 1))));
        }

        size_t bodyBytes = 0;
        const std::vector<std::string_view> lengths = out.headers_named("Content-Length");
        // With two lengths it would be unclear where the next reply begins, so not even equal ones
        // are accepted.
        if (lengths.size() > 1) {
            error = "more than one Content-Length";
            return Result::error;
        }
        if (!lengths.empty()) {
            const std::string_view length = lengths.front();
            // Eight digits give at most 99,999,999, so the sum below cannot overflow before it is
            // compared with the limit.
            if (length.empty() || length.size() > 8) {
                error = "bad Content-Length";
                return Result::error;
            }
            for (const char c : length) {
                if (c < '0' || c > '9') {
                    error = "bad Content-Length";
                    return Result::error;
                }
                bodyBytes = bodyBytes * 10 + static_cast<size_t>(c - '0');
            }
            if (bodyBytes > kMaxBodyBytes) {
                error = "RTSP reply body larger than 1 MiB";
                return Result::error;
            }
        }
        // Nothing has been consumed yet, so the next call parses the same headers again, then with
        // more of the body.
        if (view.size() - headerEnd < bodyBytes) return Result::need_more;
        out.body = std::string(view.substr(headerEnd, bodyBytes));
        // Bytes after the body belong to the next message and stay for the next call.
        start_ += headerEnd + bodyBytes;
        response = std::move(out);
        return Result::response;
    }
}

std::string format_request(std::string_view method, std::string_view url, uint32_t cseq,
                           const std::vector<std::pair<std::string, std::string>>& headers) {
    // Header names and values are written exactly as given, in the order given, and the empty line
    // at the end tells the server that the request is complete.
    std::string out;
    out.reserve(256);
    out.append(method).append(" ").append(url).append(" RTSP/1.0\r\n");
    out.append("CSeq: ").append(std::to_string(cseq)).append("\r\n");
    out.append("User-Agent: Mirn\r\n");
    for (const auto& [name, value] : headers) out.append(name).append(": ").append(value).append("\r\n");
    out.append("\r\n");
    return out;
}

}  // namespace mirn_rs::video::rtsp
