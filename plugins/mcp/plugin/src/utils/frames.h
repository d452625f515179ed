#pragma once
// Length-prefixed JSON frames over TCP (a u32 little-endian body length, then the body), as both
// the operator's local port and the vehicle computer link use them, for coroutines on an Asio
// runtime. Incoming bodies over 16384 bytes are read away in 4096-byte pieces with a warning and
// the next frame follows, so the stream stays in step. Include only in the two link sources (Asio
// is a heavy header). Threads: the runtime's.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

namespace Mirn::Mcp {

inline constexpr uint32_t kMaxFrameBody = 16384;

// The next frame's body of at most 16384 bytes (larger ones are skipped, logged under `target`);
// an error code on end of stream or a read error.
asio::awaitable<asio::error_code> read_frame(asio::ip::tcp::socket& socket, std::vector<uint8_t>& body,
                                             const char* target);
// The length and then the text, each completely.
asio::awaitable<asio::error_code> write_frame(asio::ip::tcp::socket& socket, std::string_view text);
// "Io(<system text>)": the debug text of a socket failure.
std::string io_error_text(const asio::error_code& ec);

}  // namespace Mirn::Mcp
