#include "configurator/configurator_connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "configurator/configurator_frames.h"
#include "configurator/configurator_tls.h"
#include "configurator/configurator_trust.h"
#include "utils/log.h"
#include "utils/thread.h"

namespace Mirn::configurator {

namespace {

// Host and port of "host:port" or "[v6]:port"; false when the text has no such form.
bool split_host_port(const std::string& text, std::string* host, std::string* port) {
    if (!text.empty() && text[0] == '[') {
        size_t close = text.find("]:");
        if (close == std::string::npos) return false;
        *host = text.substr(1, close - 1);
        *port = text.substr(close + 2);
    } else {
        size_t colon = text.rfind(':');
        if (colon == std::string::npos || text.find(':') != colon) return false;
        *host = text.substr(0, colon);
        *port = text.substr(colon + 1);
    }
    return !port->empty() && port->find_first_not_of("0123456789") == std::string::npos && port->size() <= 5 &&
           std::stoul(*port) <= 65535;
}

int lookup(const std::string& host, const std::string& port, int flags, SocketAddress* out) {
    addrinfo hints{};
    hints.ai_flags = flags | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int result = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (result != 0) return result;
    std::memcpy(&out->storage, found->ai_addr, found->ai_addrlen);
    out->length = found->ai_addrlen;
    ::freeaddrinfo(found);
    return 0;
}

}  // namespace

bool parse_socket_address(const std::string& text, SocketAddress* out) {
    std::string host, port;
    if (!split_host_port(text, &host, &port) || host.empty()) return false;
    return lookup(host, port, AI_NUMERICHOST, out) == 0;
}

Resolved resolve_socket_address(const std::string& text, SocketAddress* out, std::string* error) {
    std::string host, port;
    if (!split_host_port(text, &host, &port)) {
        *error = "invalid socket address";
        return Resolved::Failed;
    }
    if (host.empty()) return Resolved::NoAddress;
    const int result = lookup(host, port, 0, out);
    if (result != 0) {
        *error = ::gai_strerror(result);
        return Resolved::Failed;
    }
    return Resolved::Address;
}

bool needs_name_lookup(const std::string& text) {
    std::string host, port;
    if (!split_host_port(text, &host, &port) || host.empty()) return false;
    SocketAddress numeric;
    return lookup(host, port, AI_NUMERICHOST, &numeric) != 0;
}

ssize_t ignore_would_block(ssize_t result) {
    if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    return result;
}

struct Connection::Impl {
    ConnectionConfig config;
    std::atomic<bool> running{true};
    std::atomic<bool> alive{true};
    std::thread worker;

    // The outgoing queue: the owner pushes without waiting, the worker takes one per turn.
    std::mutex queueMutex;
    std::deque<PlayerToStreamerMessage> queue;

    bool push(PlayerToStreamerMessage&& message) {
        if (!alive.load()) return false;
        std::lock_guard<std::mutex> lock(queueMutex);
        if (queue.size() >= kConnectionQueueSlots) return false;
        queue.push_back(std::move(message));
        return true;
    }
    bool pop(PlayerToStreamerMessage* out) {
        std::lock_guard<std::mutex> lock(queueMutex);
        if (queue.empty()) return false;
        *out = std::move(queue.front());
        queue.pop_front();
        return true;
    }

    void run();
};

namespace {

struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};

class Socket {
public:
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
    int fd = -1;
};

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

int pending_socket_error(int fd) {
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    return error;
}

// The reason of a failed TLS call: the verification result when the streamer's certificate was
// refused, else OpenSSL's error queue.
std::string tls_failure(SSL* ssl, int result) {
    int code = SSL_get_error(ssl, result);
    if (code == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) return errno != 0 ? errno_text("TLS transport") : "TLS stream ended";
    std::string text = take_tls_errors();
    long verify = SSL_get_verify_result(ssl);
    if (verify != X509_V_OK) text += " (" + std::string(X509_verify_cert_error_string(verify)) + ")";
    return text;
}

// Connects the non-blocking socket within the limit; false with *error.
bool connect_within(int fd, const SocketAddress& server, int timeoutMs, std::string* error) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&server.storage), server.length) == 0) return true;
    if (errno != EINPROGRESS) {
        *error = errno_text("connect");
        return false;
    }
    pollfd p{fd, POLLOUT, 0};
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            *error = "connect: timed out after " + std::to_string(timeoutMs) + " ms";
            return false;
        }
        int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
            *error = errno_text("connect");
            return false;
        }
        if (ready > 0) break;
    }
    int pending = pending_socket_error(fd);
    if (pending != 0) {
        *error = std::string("connect: ") + std::strerror(pending);
        return false;
    }
    return true;
}

}  // namespace

void Connection::Impl::run() {
    std::string error;
    // The end of the worker, whatever the reason: one line, and alive false.
    auto fail = [this](const std::string& text) {
        MIRN_LOG_ERROR("Configurator Error: %s", text.c_str());
        alive = false;
    };

    TlsConfig tls;
    std::string serverName;
    {
        ConfiguratorTrust trust;  // the key's bytes are wiped when this scope ends
        std::string folder = config.trust_folder.empty() ? configurator_trust_folder() : config.trust_folder;
        if (!load_configurator_trust(folder, true, &trust, &error)) return fail(error);
        tls = client_tls_config(trust, &error);
        if (!tls) return fail(error);
        serverName = trust.server_name;
    }
    std::unique_ptr<SSL, SslFree> ssl(SSL_new(tls.get()));
    BIO* tlsIn = BIO_new(BIO_s_mem());
    BIO* tlsOut = BIO_new(BIO_s_mem());
    if (!ssl || tlsIn == nullptr || tlsOut == nullptr) {
        BIO_free(tlsIn);
        BIO_free(tlsOut);
        ERR_clear_error();
        return fail("Failed to create client connection");
    }
    // Memory BIOs: the socket is written with send(MSG_NOSIGNAL), so a streamer that has gone is
    // an error here, never a SIGPIPE for the program.
    SSL_set_bio(ssl.get(), tlsIn, tlsOut);
    SSL_set_connect_state(ssl.get());
    if (SSL_set1_host(ssl.get(), serverName.c_str()) != 1 || SSL_set_tlsext_host_name(ssl.get(), serverName.c_str()) != 1) {
        ERR_clear_error();
        return fail("Domain error");
    }
    SSL_set_hostflags(ssl.get(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);

    Socket socket;
    socket.fd = ::socket(config.bind.family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket.fd < 0) return fail(errno_text("socket"));
    if (::bind(socket.fd, reinterpret_cast<const sockaddr*>(&config.bind.storage), config.bind.length) != 0) {
        return fail(errno_text("bind"));
    }
    if (!connect_within(socket.fd, config.server, kConnectTimeoutMs, &error)) return fail(error);
    int one = 1;
    ::setsockopt(socket.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // input events are small and urgent

    std::vector<uint8_t> plainOut;  // frames not yet taken by the session
    size_t plainSent = 0;
    std::vector<uint8_t> wireOut;  // TLS records not yet on the socket
    size_t wireSent = 0;
    std::vector<uint8_t> wireIn(64 * 1024);
    ReceiveBuffer received;
    // Every streamer message is decoded into this one: video frames follow each other, and a
    // frame filled in place reuses the bytes of the one before instead of faulting in 8 MiB of
    // new pages per frame. The callback gets it to read; if it moves the message away, the next
    // frame simply decodes into a fresh one.
    StreamerToPlayerMessage streamerMessage;
    bool streamEnded = false;

    while (running.load()) {
        bool busy = false;

        // 1. One queued message per turn, as one frame, once the frame before is on the socket:
        // a streamer that stops reading leaves the messages in the 64-slot queue (further sends
        // are refused) instead of growing these buffers without bound.
        const bool drained = plainOut.empty() && wireSent == wireOut.size();
        PlayerToStreamerMessage message;
        if (drained && pop(&message)) {
            busy = true;
            if (!write_player_frame(&plainOut, message)) return fail("a message too large for a frame");
        }
        // Hand the session what it takes; before the handshake ends it keeps the frames waiting.
        if (plainSent < plainOut.size() && SSL_is_init_finished(ssl.get())) {
            int n = SSL_write(ssl.get(), plainOut.data() + plainSent, static_cast<int>(std::min<size_t>(plainOut.size() - plainSent, 1 << 20)));
            if (n > 0) {
                plainSent += static_cast<size_t>(n);
                if (plainSent == plainOut.size()) {
                    plainOut.clear();
                    plainSent = 0;
                }
            } else {
                int code = SSL_get_error(ssl.get(), n);
                if (code != SSL_ERROR_WANT_READ && code != SSL_ERROR_WANT_WRITE) return fail(tls_failure(ssl.get(), n));
            }
        }

        // 2. Pending TLS output onto the socket in one non-blocking write.
        if (wireSent == wireOut.size()) {
            wireOut.clear();
            wireSent = 0;
        }
        while (BIO_ctrl_pending(tlsOut) > 0) {
            size_t at = wireOut.size();
            wireOut.resize(at + BIO_ctrl_pending(tlsOut));
            int n = BIO_read(tlsOut, wireOut.data() + at, static_cast<int>(wireOut.size() - at));
            wireOut.resize(at + static_cast<size_t>(std::max(n, 0)));
            if (n <= 0) break;
        }
        if (wireSent < wireOut.size()) {
            ssize_t n = ignore_would_block(::send(socket.fd, wireOut.data() + wireSent, wireOut.size() - wireSent, MSG_NOSIGNAL));
            if (n < 0) return fail(errno_text("send"));
            wireSent += static_cast<size_t>(n);
            if (n > 0) busy = true;
        }
        // 3.
        if (int pending = pending_socket_error(socket.fd); pending != 0) return fail(std::string("socket: ") + std::strerror(pending));

        // 4. One read of TLS records. The end of the stream is no error: the loop goes on until a
        // send fails or the owner closes.
        ssize_t got = ::recv(socket.fd, wireIn.data(), wireIn.size(), 0);
        if (got == 0) streamEnded = true;
        got = ignore_would_block(got);
        if (got < 0) return fail(errno_text("recv"));
        if (got > 0) {
            busy = true;
            BIO_write(tlsIn, wireIn.data(), static_cast<int>(got));
        }
        if (int pending = pending_socket_error(socket.fd); pending != 0) return fail(std::string("socket: ") + std::strerror(pending));

        // 5. The handshake advances with the records that came.
        if (!SSL_is_init_finished(ssl.get())) {
            int n = SSL_do_handshake(ssl.get());
            if (n <= 0) {
                int code = SSL_get_error(ssl.get(), n);
                if (code != SSL_ERROR_WANT_READ && code != SSL_ERROR_WANT_WRITE) return fail(tls_failure(ssl.get(), n));
            }
        }

        // 6. Decrypted bytes in pieces of one record straight into the receive buffer.
        if (got > 0 && SSL_is_init_finished(ssl.get())) {
            for (;;) {
                uint8_t* into = received.prepare(kTlsReadPiece);
                int n = SSL_read(ssl.get(), into, static_cast<int>(kTlsReadPiece));
                if (n > 0) {
                    received.commit(static_cast<size_t>(n));
                    continue;
                }
                int code = SSL_get_error(ssl.get(), n);
                if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE || code == SSL_ERROR_ZERO_RETURN) break;
                return fail(tls_failure(ssl.get(), n));
            }
        }

        // 7. Every complete frame, in order.
        while (received.size() > kFrameHeaderSize) {
            DecodeError decodeError;
            FrameTake take = take_streamer_frame(received, &streamerMessage, &decodeError);
            if (take == FrameTake::NeedMore) break;
            if (take == FrameTake::Failed) return fail(decodeError.text);
            if (config.on_message) config.on_message(std::move(streamerMessage));
        }
        // A length above the limit is refused as soon as its 4 bytes are here.
        if (received.size() == kFrameHeaderSize) {
            DecodeError decodeError;
            if (take_streamer_frame(received, &streamerMessage, &decodeError) == FrameTake::Failed) return fail(decodeError.text);
        }

        // 8. Idle: wait up to 2 ms for the socket instead of a blind sleep, so a frame that
        // arrives is read at once.
        if (!busy) {
            pollfd p{socket.fd, POLLIN, 0};
            if (streamEnded) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));  // an ended stream is always readable
            } else {
                ::poll(&p, 1, 2);
            }
        }
    }
    alive = false;  // stopped by the owner; the session is dropped without a TLS close
}

Connection Connection::New::create(ConnectionConfig config) {
    Connection connection;
    connection.impl_ = std::make_shared<Impl>();
    connection.impl_->config = std::move(config);
    Impl* impl = connection.impl_.get();
    connection.impl_->worker = std::thread([impl] {
        set_thread_name("Configurator connection");
        impl->run();
        impl->alive = false;
    });
    return connection;
}

Connection::Connection() = default;
Connection::~Connection() { close(); }
Connection::Connection(Connection&&) noexcept = default;

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        close();
        impl_ = std::move(other.impl_);
    }
    return *this;
}

bool Connection::send(PlayerToStreamerMessage message) { return impl_ && impl_->push(std::move(message)); }

bool Connection::isAlive() const { return impl_ && impl_->alive.load(); }

void Connection::close() {
    if (!impl_) return;
    impl_->running = false;
    if (impl_->worker.joinable()) impl_->worker.join();
    impl_.reset();
}

}  // namespace Mirn::configurator
