#pragma once
// Length-prefixed JSON frames over TCP (a u32 little-endian body length, then the body), as both
// the operator's local port and the vehicle computer link use them, for coroutines on an Asio
// runtime. Incoming bodies over 16384 bytes are read away in 4096-byte pieces with a warning and
// the next frame follows, so the stream stays in step. Include only in the two link sources (Asio
// is a heavy header). Threads: the runtime's.

#include <array>
#include <cstdint>
#include <functional>
#include <thread>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

namespace Mirn::Mcp {

inline constexpr uint32_t kMaxFrameBody = 16384;

// The next frame's body of at most 16384 bytes (larger ones are skipped, logged under `target`);
// an error code on end of stream or a read error.
asio::awaitable<asio::error_code> read_frame(asio::ip::tcp::socket& socket, std::vector<uint8_t>& body,
                                             const char* target);
// The length and then the text, each completely.
asio::awaitable<asio::error_code> write_frame(asio::ip::tcp::socket& socket, std::string_view text);
// The length and then the text as one frame for a socket in non-blocking mode, written by
// writeSome as far as the socket takes it; a frame once begun is always finished, never replaced.
class FrameWriter {
public:
    bool busy() const { return at_ < bytes_.size(); }
    // Begins `text` (only when not busy).
    void begin(std::string_view text);
    // Writes what the socket takes now; an error on a failed write or one that took nothing.
    asio::error_code writeSome(asio::ip::tcp::socket& socket);

private:
    std::vector<uint8_t> bytes_;
    size_t at_ = 0;
};

// "Io(<system text>)": the debug text of a socket failure.
std::string io_error_text(const asio::error_code& ec);

// Binds an IPv4 listener to host:port; false when the host is no address or the port is taken.
bool listen_on(asio::ip::tcp::acceptor& acceptor, const std::string& host, uint16_t port);

// The runner of a port: a thread that spawns `task` on `io` and drives it until stopped (also
// after the task ended). Stopping ends the runtime wherever the task waits, then joins.
void start_runner(asio::io_context& io, std::thread& thread, std::function<asio::awaitable<void>()> task);
void stop_runner(asio::io_context& io, std::thread& thread);

}  // namespace Mirn::Mcp
