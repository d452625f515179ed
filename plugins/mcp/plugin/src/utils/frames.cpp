/*
 * Moves length-prefixed frames over TCP in two ways and runs the thread that drives such a
 * connection. The coroutine functions suspend until a whole frame has passed, while FrameWriter
 * keeps its own position and advances by whatever a non-blocking socket accepts per call. Both
 * produce the same four-byte little-endian prefix, so a reader can't tell them apart. Socket
 * failures come back as error codes rather than exceptions.
 */
#include "plugins/mcp/plugin/src/utils/frames.h"


#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/read.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "plugin_sdk/guard.h"
#include "platform/sockets.h"
#include "plugin_sdk/log.h"

namespace Mirn::Mcp {
namespace {
constexpr size_t kDiscardPiece = 4096;
// Makes each awaited operation return its error code as a value beside the byte count; plain
// use_awaitable would throw it.
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);
}  // namespace

asio::awaitable<asio::error_code> read_frame(asio::ip::tcp::socket& socket, std::vector<uint8_t>& body,
                                             const char* target) {
    for (;;) {
        std::array<uint8_t, 4> prefix{};
        auto [ec, n] = co_await asio::async_read(socket, asio::buffer(prefix), kTuple);
        if (ec) co_return ec;
        // Assembled byte by byte, so the result doesn't depend on the machine's byte order: 00 40
        // 00 00 gives 16384, the largest length still accepted.
        const uint32_t length = uint32_t{prefix[0]} | uint32_t{prefix[1]} << 8 | uint32_t{prefix[2]} << 16 |
                                uint32_t{prefix[3]} << 24;
        if (length > kMaxFrameBody) {
            MIRN_SDK_WARN(target, "MCP TCP message size %u exceeds maximum %u, skipping", length, kMaxFrameBody);
            std::array<uint8_t, kDiscardPiece> discard{};
            // The oversized body has to be consumed, or its bytes would be taken for the next
            // prefix. A length of 16385 takes four pieces of 4096 and one of 1.
            for (uint32_t left = length; left > 0;) {
                const size_t piece = std::min<size_t>(left, discard.size());
                auto [skipEc, skipped] = co_await asio::async_read(socket, asio::buffer(discard.data(), piece), kTuple);
                if (skipEc) co_return skipEc;
                left -= static_cast<uint32_t>(skipped);
            }
            continue;
        }
        // A length of 0 is a valid frame: the read completes at once and the caller gets an empty
        // body without an error. After a failed read the body is already resized and may be only
        // partly filled.
        body.assign(length, 0);
        auto [bodyEc, got] = co_await asio::async_read(socket, asio::buffer(body), kTuple);
        co_return bodyEc;
    }
}

asio::awaitable<asio::error_code> write_frame(asio::ip::tcp::socket& socket, std::string_view text) {
    const uint32_t n = static_cast<uint32_t>(text.size());
    const std::array<uint8_t, 4> prefix = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                                           static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
    // Both buffers only refer to their bytes. The prefix lives in the coroutine frame, but the
    // text belongs to the caller and must stay alive until the write completes.
    const std::array<asio::const_buffer, 2> buffers = {asio::buffer(prefix), asio::buffer(text.data(), text.size())};
    auto [ec, written] = co_await asio::async_write(socket, buffers, kTuple);
    co_return ec;
}

// Replaces the buffer and rewinds the position, so calling it while busy would cut a frame short
// and leave the peer reading the new prefix as body bytes.
void FrameWriter::begin(std::string_view text) {
    const uint32_t n = static_cast<uint32_t>(text.size());
    bytes_ = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
              static_cast<uint8_t>(n >> 24)};
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    at_ = 0;
}

asio::error_code FrameWriter::writeSome(asio::ip::tcp::socket& socket) {
    if (!busy()) return {};
    asio::error_code ec;
    const size_t n = socket.write_some(asio::buffer(bytes_.data() + at_, bytes_.size() - at_), ec);
    // A full socket buffer is no failure: the position stays put and the next call resumes there.
    // If 10 of 24 bytes were taken, busy() stays true and the next call offers the remaining 14.
    if (ec == asio::error::would_block || ec == asio::error::try_again) return {};
    if (ec) return ec;
    if (n == 0) return asio::error::make_error_code(asio::error::connection_aborted);
    at_ += n;
    return {};
}

std::string io_error_text(const asio::error_code& ec) { return "Io(" + ec.message() + ")"; }

bool listen_on(asio::ip::tcp::acceptor& acceptor, const std::string& host, uint16_t port) {
    asio::error_code ec;
    // Each step runs only if the ones before it succeeded, as they share one error code. The
    // address reuse option must be set before bind to have an effect on it.
    const auto address = asio::ip::make_address_v4(host, ec);
    if (!ec) Platform::open_close_on_exec(acceptor, asio::ip::tcp::v4(), ec);
    if (!ec) acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(asio::ip::tcp::endpoint(address, port), ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    return !ec;
}

void start_runner(asio::io_context& io, std::thread& thread, std::function<asio::awaitable<void>()> task) {
    // The thread refers to io, which must therefore outlive it; the task is moved into the
    // thread's own closure.
    thread = std::thread([&io, task = std::move(task)] {
        Sdk::guarded_thread([&] {
            // Without this guard run() would return as soon as the task had ended and nothing else
            // was pending.
            auto work = asio::make_work_guard(io);
            asio::co_spawn(io, task(), asio::detached);
            io.run();
        });
    });
}

void stop_runner(asio::io_context& io, std::thread& thread) {
    // Stopping comes first because the work guard keeps run() from returning by itself, so a join
    // alone would block. The joinable check allows a repeated call.
    io.stop();
    if (thread.joinable()) thread.join();
}

}  // namespace Mirn::Mcp
