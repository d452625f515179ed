/*
 * Keeps the child's connection to the plug-in on a thread of its own: coroutines connect to a
 * loopback port, pass command frames to the bridge and write its replies back as lines. start()
 * waits until the first Setup has been applied or the link has ended. A detached watchdog ends the
 * process once the heartbeat goes silent or the bridge's running flag drops. shutdown() drops that
 * flag, stops the event loop and joins the link thread.
 */
#include "plugins/webview/child_process/link.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "platform/sockets.h"
#include "plugins/webview/child_process/bridge.h"
#include "plugins/webview/ipc_message/framing.h"
#include "utils/thread.h"

namespace Mirn::Webview {
namespace {

// Makes an awaited operation hand back its error code in a tuple instead of throwing, so a lost
// connection is an ordinary result.
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);
constexpr auto kHeartbeatTimeout = std::chrono::seconds(5);
constexpr auto kEndGrace = std::chrono::seconds(1);  // from the running flag's end to the process's
using asio::ip::tcp;

// One line on standard error: the link's only report.
void report(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

bool cancelled(const asio::cancellation_state& state) { return state.cancelled() != asio::cancellation_type::none; }

// The coroutines all run on the one thread inside run(), so the timer and ready_ need no lock;
// other threads reach them by posting to io_.
class Link {
public:
    Link(Bridge& bridge, uint16_t port) : bridge_(bridge), port_(port) {}

    // The link thread's body.
    void run(std::promise<bool> ready) {
        set_os_thread_name("Webview link");
        ready_.emplace(std::move(ready));
        bridge_.setRunning(true);
        // Must come before the watchdog starts, or an old heartbeat time could count as silence at
        // its first check.
        bridge_.touchHeartbeat();
        // The detached thread is given the bridge rather than this Link, so it does not depend on
        // the Link's lifetime.
        std::thread(&Link::watchdog, &bridge_).detach();
        queues_ = bridge_.publishQueues([this] {
            // Posted because the timer must not be used from two threads at once; the cancel then
            // runs on the link thread.
            asio::post(io_, [this] { replyReady_.cancel(); });
        });
        queues_.replies->tryOffer(CurrentScale{bridge_.currentScale()});
        asio::co_spawn(io_, connectionLoop(), asio::detached);
        io_.run();
        queues_.mouse->close();
        queues_.events->close();
        if (ready_) ready_->set_value(false);  // the link ended before a Setup
    }

    void stop() {
        asio::post(io_, [this] { io_.stop(); });
    }

private:
    static void watchdog(Bridge* bridge) {
        set_os_thread_name("Webview watchdog");
        for (;;) {
            const auto silent = std::chrono::steady_clock::now() - bridge->lastHeartbeat();
            if (silent > kHeartbeatTimeout || !bridge->isRunning()) {
                // Needed for the silent case, where the flag is still set: the loops that test it
                // can then wind down during the grace period.
                bridge->setRunning(false);
                std::this_thread::sleep_for(kEndGrace);
                // The entry's shutdown work (the cookie clean-up) set itself a deadline within the
                // plug-in's wait: it gets that long, and is said to be cut if it needs more.
                for (;;) {
                    const auto deadline = bridge->shutdownWorkDeadline();
                    if (!deadline) break;
                    if (std::chrono::steady_clock::now() >= *deadline) {
                        report("The shutdown was cut short at its deadline: the cookie clean-up may not have finished");
                        break;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                // _exit runs no exit handlers or static destructors and flushes no streams, so
                // buffered output has to be written out first.
                std::fflush(nullptr);
                _exit(0);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    asio::awaitable<void> connectionLoop() {
        asio::steady_timer retry(io_);
        const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port_);
        while (bridge_.isRunning()) {
            tcp::socket socket(io_);
            asio::error_code ec;
            if (Platform::open_close_on_exec(socket, endpoint.protocol(), ec)) {
                std::tie(ec) = co_await socket.async_connect(endpoint, kTuple);
            }
            if (ec) {
                report(ec.message());
                // A failed attempt waits a second before the next; a connection that was made and
                // then lost is tried again at once.
                retry.expires_after(std::chrono::seconds(1));
                co_await retry.async_wait(kTuple);
                continue;
            }
            asio::error_code ignored;
            // Without this, a short reply could be held back until earlier data is acknowledged.
            socket.set_option(tcp::no_delay(true), ignored);
            using namespace asio::experimental::awaitable_operators;
            // Whichever side ends first cancels the other, and the await returns only when both
            // have finished, so neither still uses the socket when it is closed below.
            co_await (reader(socket) || writer(socket));
            socket.close(ignored);
        }
        io_.stop();  // the link task ends: nothing else of the runtime is needed
    }

    asio::awaitable<void> reader(tcp::socket& socket) {
        // Made anew for each connection, so a frame cut off by a lost connection cannot mix with
        // the next one's bytes.
        CommandFrameReader frames;
        std::array<char, 4096> buffer;
        while (bridge_.isRunning()) {
            auto [ec, n] = co_await socket.async_read_some(asio::buffer(buffer), kTuple);
            if (ec) {
                report(ec == asio::error::eof ? "early eof" : ec.message());
                co_return;
            }
            std::string_view input(buffer.data(), n);
            // One read may hold several frames or end inside one, so this goes on until the input
            // is used up or a frame needs more bytes.
            while (!input.empty() && bridge_.isRunning()) {
                const CommandFrameReader::Result result = frames.take(input);
                if (result == CommandFrameReader::Result::NeedMore) break;
                if (result == CommandFrameReader::Result::TooLarge) {
                    report("command frame of " + std::to_string(frames.declaredLength()) +
                           " bytes exceeds the limit of " + std::to_string(kMaxCommandBytes) + " bytes");
                    co_return;
                }
                std::string error;
                std::optional<WebviewCommand> command = read_command(frames.payload(), &error);
                if (!command) {
                    report(error);
                    // The frame itself was complete, so only this command is dropped and the
                    // connection goes on, unlike after an oversized frame.
                    continue;
                }
                dispatch(*command);
            }
        }
    }

    void dispatch(const WebviewCommand& command) {
        // Applied before the promise is fulfilled, so start() cannot return ahead of the first
        // Setup. The promise can be set only once; resetting it makes later Setups go to the
        // bridge alone.
        bridge_.apply(command);
        if (std::holds_alternative<Setup>(command) && ready_) {
            ready_->set_value(true);
            ready_.reset();
        }
    }

    // Writes replies until the connection fails or the reader ends it; a reply it had taken
    // when that happened is lost, the rest wait for the next connection's writer.
    asio::awaitable<void> writer(tcp::socket& socket) {
        asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
        std::string text;
        for (;;) {
            // Checked before a reply is taken, so that none leaves the queue for a connection
            // already being ended.
            if (cancelled(state)) break;
            std::optional<WebviewReply> reply = queues_.replies->tryTake();
            if (!reply) {
                // An accepted reply posts a cancel of this wait.
                replyReady_.expires_at(asio::steady_timer::time_point::max());
                // The time never comes by itself; only a cancel ends the wait, and its error is
                // ignored. A cancel posted after the queue was found empty runs on this same
                // thread once the wait has begun, so the wake-up is not lost.
                co_await replyReady_.async_wait(kTuple);
                continue;
            }
            text = write_reply(*reply);
            text += '\n';
            auto [ec, n] = co_await asio::async_write(socket, asio::buffer(text), kTuple);
            if (ec) {
                // A write cut off by the reader's end is no failure of its own and is not
                // reported.
                if (!cancelled(state)) report(ec.message());
                break;
            }
        }
        asio::error_code ignored;
        socket.shutdown(tcp::socket::shutdown_send, ignored);
    }

    Bridge& bridge_;
    const uint16_t port_;
    std::optional<std::promise<bool>> ready_;  // link thread only
    LinkQueues queues_;
    asio::io_context io_{1};
    // Declared after io_, from which it is constructed.
    asio::steady_timer replyReady_{io_};
};

struct Running {
    std::unique_ptr<Link> link;
    std::thread thread;
};
Running g_running;  // the process entry's thread only

}  // namespace
}  // namespace Mirn::Webview

namespace Mirn::child_process {

bool start(uint16_t port, std::string* error) {
    using namespace Mirn::Webview;
    std::promise<bool> ready;
    std::future<bool> started = ready.get_future();
    g_running.link = std::make_unique<Link>(Bridge::process(), port);
    g_running.thread = std::thread(&Link::run, g_running.link.get(), std::move(ready));
    // Blocks here. If nothing listens on the port, the link retries every second and this keeps
    // waiting, unless the watchdog ends the process.
    if (started.get()) return true;
    if (error != nullptr) *error = "channel closed";
    return false;
}

void shutdown() {
    using namespace Mirn::Webview;
    if (!g_running.link) return;
    // From here the watchdog notices within about 100 ms and allows one second, or until the
    // shutdown work's deadline if that is later, before it ends the process.
    Bridge::process().setRunning(false);
    g_running.link->stop();
    if (g_running.thread.joinable()) g_running.thread.join();
}

}  // namespace Mirn::child_process
