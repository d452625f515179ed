#include "configurator/configurator_sessions.h"

#include <openssl/ssl.h>

#include <algorithm>
#include <array>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/ssl.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <thread>
#include <vector>

#include "configurator/configurator_connection.h"
#include "configurator/configurator_frames.h"
#include "configurator/configurator_server_state.h"
#include "configurator/configurator_tls.h"
#include "configurator/configurator_trust.h"
#include "platform/descriptor_limit.h"
#include "platform/sockets.h"
#include "utils/log.h"
#include "utils/thread.h"

namespace Mirn::configurator {

// The connections waiting for their handshake, oldest first (see the header). Server thread only.
class WaitingHandshakes {
public:
    // Makes room for one more from `address` (closing the oldest of that address, or else the
    // oldest of all) and notes it; the number to leave with.
    uint64_t admit(const std::string& address, const std::shared_ptr<asio::ssl::stream<asio::ip::tcp::socket>>& stream) {
        if (count(address) >= kMaxWaitingHandshakesPerAddress) {
            dropOldest([&](const Entry& e) { return e.address == address; });
        } else if (entries_.size() >= kMaxWaitingHandshakes) {
            dropOldest([](const Entry&) { return true; });
        }
        entries_.push_back({++last_, address, stream});
        return last_;
    }
    void leave(uint64_t id) {
        std::erase_if(entries_, [&](const Entry& e) { return e.id == id; });
    }

private:
    struct Entry {
        uint64_t id;
        std::string address;
        std::weak_ptr<asio::ssl::stream<asio::ip::tcp::socket>> stream;
    };
    size_t count(const std::string& address) const {
        return static_cast<size_t>(std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.address == address; }));
    }
    template <class Match>
    void dropOldest(Match match) {
        auto it = std::find_if(entries_.begin(), entries_.end(), match);
        if (it == entries_.end()) return;
        // Closing the socket ends its waits at once; its handshake then ends without a line.
        if (auto stream = it->stream.lock()) {
            asio::error_code ignored;
            stream->lowest_layer().close(ignored);
        }
        entries_.erase(it);
    }

    std::vector<Entry> entries_;
    uint64_t last_ = 0;
};

namespace {

using asio::ip::tcp;
using Stream = asio::ssl::stream<tcp::socket>;
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);

// Releases the queue's receiving end when the writer ends, also when the loop is torn down
// before the writer ever ran: from then on nothing posts to this loop for the queue.
struct ReceiverEnd {
    std::shared_ptr<SessionQueue> queue;
    explicit ReceiverEnd(std::shared_ptr<SessionQueue> q) : queue(std::move(q)) {}
    ReceiverEnd(ReceiverEnd&& other) noexcept = default;
    ~ReceiverEnd() {
        if (queue) queue->releaseReceiver();
    }
};

asio::awaitable<void> client_writer(std::shared_ptr<Stream> stream, ReceiverEnd end, std::shared_ptr<asio::steady_timer> wake) {
    for (;;) {
        std::optional<std::vector<uint8_t>> body = end.queue->take();
        if (!body) {
            if (end.queue->finished()) break;
            wake->expires_at(asio::steady_timer::time_point::max());
            co_await wake->async_wait(kTuple);  // cancelled by the queue's wake-up
            continue;
        }
        // Bodies are at most a frame of 8 MiB and a little: the length fits the header.
        const uint32_t n = static_cast<uint32_t>(body->size());
        const uint8_t header[kFrameHeaderSize] = {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                                                  static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
        const std::array<asio::const_buffer, 2> buffers{asio::buffer(header), asio::buffer(*body)};
        auto [error, written] = co_await asio::async_write(*stream, buffers, kTuple);
        if (error) break;  // the station receives nothing more; its reader goes on
    }
}

asio::awaitable<void> client_reader(std::shared_ptr<Stream> stream, std::string peer, std::shared_ptr<ServerState> state,
                                    std::shared_ptr<SessionQueue> queue) {
    using namespace asio::experimental::awaitable_operators;
    ReceiveBuffer received;
    asio::steady_timer timer(co_await asio::this_coro::executor);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSessionSilenceMs);
    for (bool open = true; open;) {
        timer.expires_at(deadline);
        uint8_t* into = received.prepare(kTlsReadPiece);
        auto first = co_await (stream->async_read_some(asio::buffer(into, kTlsReadPiece), kTuple) || timer.async_wait(kTuple));
        if (first.index() == 1) break;  // silent for too long; a frame partly received is dropped
        auto [error, n] = std::get<0>(first);
        if (error) break;  // the end of the stream, or a broken TLS session
        received.commit(n);
        bool handled = false;
        for (;;) {
            std::span<const uint8_t> body;
            DecodeError decodeError;
            const FrameTake take = next_frame_body(received, &body, &decodeError);
            if (take == FrameTake::NeedMore) break;
            if (take == FrameTake::Failed || !state->applyPlayerFrame(body, &decodeError)) {
                open = false;
                break;
            }
            received.consume(kFrameHeaderSize + body.size());
            handled = true;
        }
        if (handled) deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSessionSilenceMs);
    }
    state->endSession(queue, peer);
}

std::string peer_address(const tcp::socket& socket) {
    asio::error_code error;
    const tcp::endpoint peer = socket.remote_endpoint(error);
    return error ? std::string() : peer.address().to_string();
}

std::string peer_text(const tcp::socket& socket) {
    asio::error_code error;
    const tcp::endpoint peer = socket.remote_endpoint(error);
    if (error) return "Unknown";
    return peer.address().to_string() + ":" + std::to_string(peer.port());
}

// One station: its handshake (within the limits) and, once authenticated, its session. A
// refused, silent or dropped handshake ends here without a line: the connection closes with the
// stream.
asio::awaitable<void> accept_client(tcp::socket socket, std::shared_ptr<asio::ssl::context> tls,
                                    std::shared_ptr<ServerState> state, std::shared_ptr<WaitingHandshakes> waiting) {
    using namespace asio::experimental::awaitable_operators;
    const asio::any_io_executor executor = co_await asio::this_coro::executor;
    std::string peer = peer_text(socket);
    const std::string address = peer_address(socket);
    asio::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);  // pointer and key input are small and urgent
    auto stream = std::make_shared<Stream>(std::move(socket), *tls);
    const auto accepted = std::chrono::steady_clock::now();
    struct Leave {
        WaitingHandshakes& waiting;
        uint64_t id;
        ~Leave() { waiting.leave(id); }
    } leave{*waiting, waiting->admit(address, stream)};
    {
        asio::steady_timer silence(executor, accepted + std::chrono::milliseconds(kHandshakeSilenceMs));
        auto spoke = co_await (stream->lowest_layer().async_wait(tcp::socket::wait_read, kTuple) || silence.async_wait(kTuple));
        if (spoke.index() == 1 || std::get<0>(std::get<0>(spoke))) co_return;
    }
    asio::steady_timer limit(executor, accepted + std::chrono::milliseconds(kHandshakeLimitMs));
    auto first = co_await (stream->async_handshake(asio::ssl::stream_base::server, kTuple) || limit.async_wait(kTuple));
    if (first.index() == 1 || std::get<0>(std::get<0>(first))) co_return;

    auto wake = std::make_shared<asio::steady_timer>(executor);
    std::weak_ptr<asio::steady_timer> weakWake = wake;
    auto queue = std::make_shared<SessionQueue>([executor, weakWake] {
        asio::post(executor, [weakWake] {
            if (auto timer = weakWake.lock()) timer->cancel();
        });
    });
    state->registerSession(queue);
    MIRN_LOG_INFO("Configurator Client Connected: %s", peer.c_str());
    asio::co_spawn(executor, client_writer(stream, ReceiverEnd(queue), std::move(wake)), asio::detached);
    asio::co_spawn(executor, client_reader(stream, std::move(peer), state, queue), asio::detached);
}

}  // namespace

struct ServerThread::Impl {
    asio::io_context io{1};
    std::optional<tcp::acceptor> acceptor;  // goes before the loop
    std::shared_ptr<asio::ssl::context> tls;
    std::shared_ptr<ServerState> state;
    std::shared_ptr<WaitingHandshakes> waiting = std::make_shared<WaitingHandshakes>();
    bool outOfDescriptorsSaid = false;
    std::thread thread;

    asio::awaitable<void> serve() {
        for (;;) {
            auto [waitError] = co_await acceptor->async_wait(tcp::acceptor::wait_read, kTuple);
            if (waitError == asio::error::operation_aborted || !acceptor->is_open()) co_return;
            tcp::socket socket(io);
            asio::error_code error = waitError;
            if (!error) Platform::take_connection_close_on_exec(*acceptor, socket, error);
            if (error == asio::error::would_block || error == asio::error::try_again) continue;
            if (error) {
                // Out of descriptors and the like: try again shortly instead of spinning.
                if (Platform::out_of_descriptors(error.value()) && !outOfDescriptorsSaid) {
                    outOfDescriptorsSaid = true;
                    MIRN_LOG_ERROR("Configurator server: cannot take a connection: %s (the limit is %llu open files)",
                                   error.message().c_str(), static_cast<unsigned long long>(Platform::descriptor_limit()));
                }
                asio::steady_timer pause(io, std::chrono::milliseconds(50));
                co_await pause.async_wait(kTuple);
                continue;
            }
            asio::co_spawn(io, accept_client(std::move(socket), tls, state, waiting), asio::detached);
        }
    }

    // False with the reason logged: the thread then ends, nothing else is affected.
    bool prepare(uint16_t port, const std::string& trustFolder) {
        std::string error;
        TlsConfig config;
        {
            ConfiguratorTrust trust;  // the key's bytes are wiped when this scope ends
            if (!load_configurator_trust(trustFolder.empty() ? configurator_trust_folder() : trustFolder, false, &trust, &error)) {
                MIRN_LOG_ERROR("Configurator server: %s", error.c_str());
                return false;
            }
            config = server_tls_config(trust, &error);
        }
        if (!config) {
            MIRN_LOG_ERROR("Configurator server: %s", error.c_str());
            return false;
        }
        SSL_CTX_up_ref(config.get());  // the Asio context owns one reference
        tls = std::make_shared<asio::ssl::context>(config.get());
        asio::error_code bindError;
        acceptor.emplace(io);
        const tcp::endpoint endpoint(asio::ip::address_v4::any(), port);
        Platform::open_close_on_exec(*acceptor, endpoint.protocol(), bindError);
        if (!bindError) acceptor->set_option(tcp::acceptor::reuse_address(true), bindError);
        if (!bindError) acceptor->bind(endpoint, bindError);
        if (!bindError) acceptor->listen(asio::socket_base::max_listen_connections, bindError);
        if (bindError) {
            MIRN_LOG_ERROR("Failed to bind tcp: %s", bindError.message().c_str());
            return false;
        }
        MIRN_LOG_INFO("Configurator listening on: 0.0.0.0:%u", static_cast<unsigned>(port));
        return true;
    }
};

std::unique_ptr<ServerThread> ServerThread::New::start(uint16_t port, std::shared_ptr<ServerState> state, std::string trustFolder) {
    std::unique_ptr<ServerThread> server(new ServerThread());
    server->impl_ = std::make_unique<Impl>();
    Impl* impl = server->impl_.get();
    impl->state = std::move(state);
    impl->thread = std::thread([impl, port, folder = std::move(trustFolder)] {
        set_thread_name("Configurator server");
        if (!impl->prepare(port, folder)) return;
        asio::co_spawn(impl->io, impl->serve(), asio::detached);
        impl->io.run();
    });
    return server;
}

ServerThread::~ServerThread() {
    if (!impl_) return;
    Impl* impl = impl_.get();
    asio::post(impl->io, [impl] {
        if (impl->acceptor) impl->acceptor->close();
        impl->io.stop();
    });
    if (impl->thread.joinable()) impl->thread.join();
    // Sessions still running are dropped with the loop here: closed without a word.
    impl->acceptor.reset();
    impl_.reset();
}

}  // namespace Mirn::configurator
