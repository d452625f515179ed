#pragma once
// RTSP/1.0 replies read from a TCP byte stream, and the requests the client writes. The reader
// takes bytes as they arrive and hands out whole replies; interleaved binary data ('$', channel,
// 16-bit length) that a server sends on the connection is skipped. A server is not trusted: a
// line over 8 KiB, headers over 64 KiB in all, a body over 1 MiB, a Content-Length that is not a
// plain decimal number and a status line that is not "RTSP/1.0 NNN reason" are errors, after
// which the connection is useless. One thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirn_rs::video::rtsp {

inline constexpr size_t kMaxLineBytes = 8 * 1024;
inline constexpr size_t kMaxHeaderBytes = 64 * 1024;
inline constexpr size_t kMaxBodyBytes = 1024 * 1024;

struct RtspResponse {
    int status = 0;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> headers;  // names as sent, values trimmed
    std::string body;

    // The first header of that name (case-insensitive), if any.
    std::optional<std::string_view> header(std::string_view name) const;
    // Every header of that name, in order.
    std::vector<std::string_view> headers_named(std::string_view name) const;
    // CSeq as a number, or -1 when absent or malformed.
    int64_t cseq() const;
};

class RtspResponseReader {
public:
    enum class Result { need_more, response, error };

    void append(const uint8_t* data, size_t size);
    // The next whole reply out of what was appended; `error` set on Result::error.
    Result next(RtspResponse& response, std::string& error);
    size_t buffered() const { return buffer_.size() - start_; }

private:
    std::string buffer_;
    size_t start_ = 0;
};

bool equals_ignore_case(std::string_view a, std::string_view b);
std::string_view trim(std::string_view text);

// "METHOD url RTSP/1.0\r\nCSeq: n\r\nUser-Agent: Mirn\r\n" + extra header lines + "\r\n".
std::string format_request(std::string_view method, std::string_view url, uint32_t cseq,
                           const std::vector<std::pair<std::string, std::string>>& headers);

}  // namespace mirn_rs::video::rtsp
