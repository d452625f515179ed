/*
 * Serves one client at a time from a coroutine on its own thread: it accepts a connection, runs a
 * reading and a writing loop side by side until either ends, clears the client's data and accepts
 * the next. Records reach the writer through vehicleRecord, and as a cell cannot wake a coroutine,
 * storeVehicleRecord also posts a cancel of the timer the writer sleeps on.
 */
#include "plugins/mcp/plugin/src/operator/tcp.h"

#include <atomic>
#include <thread>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "platform/sockets.h"
#include "plugin_sdk/log.h"
#include "plugins/mcp/plugin/src/utils/frames.h"
#include "plugins/mcp/plugin/src/utils/latest_cell.h"

namespace Mirn::Mcp {
namespace {
constexpr const char* kTarget = "mcp::operator::tcp";
// Awaited operations hand back their error code as a value and do not throw, so a broken
// connection is handled in the normal flow.
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);
using asio::ip::tcp;
}  // namespace

struct TcpServer::Impl {
    std::string host;
    uint16_t port = 0;
    std::atomic<bool> running{true};
    LatestCell<mcp::ClientMcpShared> clientData;
    uint64_t clientDataSeen = 0;  // render thread
    LatestCell<mcp::VehicleMcpShared> vehicleRecord;
    uint64_t vehicleRecordAtStart = 0;
    asio::steady_timer* waitingOutgoing = nullptr;  // runtime thread only
    asio::io_context io{1};                         // after what its coroutines use
    std::thread thread;

    asio::awaitable<void> serve() {
        tcp::acceptor acceptor(io);
        asio::error_code ec;
        if (!listen_on(acceptor, host, port)) {
            MIRN_SDK_ERROR(kTarget, "Failed to bind player TCP server on port %u", static_cast<unsigned>(port));
            co_return;
        }
        while (running.load()) {
            auto [waitEc] = co_await acceptor.async_wait(tcp::acceptor::wait_read, kTuple);
            tcp::socket socket(io);
            if (waitEc || !Platform::take_connection_close_on_exec(acceptor, socket, ec)) continue;
            // Small frames go out at once and are not held back to be joined with later ones.
            socket.set_option(tcp::no_delay(true), ec);
            using namespace asio::experimental::awaitable_operators;
            // Whichever loop ends first cancels the other, and both have ended before the socket
            // they refer to is closed. Each connection starts from the version taken at
            // construction, so a record stored before the client came counts as new and is sent at
            // once.
            co_await (incoming(socket) || outgoing(socket, vehicleRecordAtStart));
            socket.shutdown(tcp::socket::shutdown_send, ec);
            // The empty value tells the render thread that the client left, so its last data does
            // not linger.
            clientData.store(std::nullopt);
            socket.close(ec);
        }
    }

    asio::awaitable<void> incoming(tcp::socket& socket) {
        std::vector<uint8_t> body;
        for (;;) {
            if (co_await read_frame(socket, body, kTarget)) co_return;
            std::string error;
            auto record = mcp::client_mcp_shared_from_json_text(
                std::string_view(reinterpret_cast<const char*>(body.data()), body.size()), &error);
            // A record that does not parse is logged and skipped, and the cell keeps the previous
            // one; only an error from read_frame ends the connection.
            if (!record) {
                MIRN_SDK_WARN(kTarget, "Failed to parse client data: %s", error.c_str());
                continue;
            }
            clientData.store(std::move(record));
        }
    }

    asio::awaitable<void> outgoing(tcp::socket& socket, uint64_t seen) {
        asio::steady_timer timer(io);
        // Clears the pointer however the coroutine ends, cancellation included. Declared after the
        // timer, it is destroyed before it, so a posted cancel cannot reach a dead timer.
        struct Registration {
            Impl& impl;
            ~Registration() { impl.waitingOutgoing = nullptr; }
        } registration{*this};
        for (;;) {
            auto value = vehicleRecord.takeIfChanged(&seen);
            if (!value) {
                // A store posts a cancel of this wait.
                waitingOutgoing = &timer;
                // Never expires by itself. No wake-up is lost: between the look into the cell and
                // the start of the wait this thread runs nothing else, so the cancel posted by a
                // store in that gap runs once the wait has begun.
                timer.expires_at(asio::steady_timer::time_point::max());
                co_await timer.async_wait(kTuple);
                waitingOutgoing = nullptr;
                continue;
            }
            if (!*value) continue;
            std::string text;
            text.reserve(128);
            text = mcp::vehicle_mcp_shared_to_json_text(**value);
            if (co_await write_frame(socket, text)) co_return;
        }
    }
};

TcpServer::TcpServer(uint16_t port, bool allowRemote) : impl_(std::make_unique<Impl>()) {
    impl_->host = allowRemote ? "0.0.0.0" : "127.0.0.1";
    impl_->port = port;
    impl_->vehicleRecordAtStart = impl_->vehicleRecord.version();
    // The coroutine works on the bare pointer, which stays valid because the destructor joins the
    // thread before impl_ is released.
    Impl* impl = impl_.get();
    start_runner(impl->io, impl->thread, [impl] { return impl->serve(); });
}

TcpServer::~TcpServer() {
    impl_->running.store(false);
    stop_runner(impl_->io, impl_->thread);
}

std::optional<std::optional<mcp::ClientMcpShared>> TcpServer::takeClientData() {
    return impl_->clientData.takeIfChanged(&impl_->clientDataSeen);
}

// The store comes before the post, so the woken writer finds the new record. The timer is touched
// only on the runtime thread, hence the post and no direct cancel.
void TcpServer::storeVehicleRecord(mcp::VehicleMcpShared record) {
    impl_->vehicleRecord.store(std::move(record));
    Impl* impl = impl_.get();
    asio::post(impl->io, [impl] {
        if (impl->waitingOutgoing != nullptr) impl->waitingOutgoing->cancel();
    });
}

}  // namespace Mirn::Mcp
