// A stand-in for the Halvo vehicle management service, started by tests as a child process: a
// TLS 1.3 server (OpenSSL, blocking sockets, a thread per connection) that requires a client
// certificate of the test authority, reads the client's frames and answers as its script says.
// Every event goes to the log file, one line each, flushed at once:
//   listening <port>                      accepted <n> <client address> <local address>
//   handshake <n>   handshake-failed <n> <reason>   frame <n> <length> <body hex, or - above 64 KiB>
//   undecodable <n>                       bad-token <n>            closed <n>
// Lines on standard input change the script for every connection, present and later (answers
// go on the connection the request came on; "send", "raw", "big", "close" act on the newest):
//   auth success [<version>|none]  auth validation <text>  auth unknown  auth ignore
//   heartbeat on|off       authed-heartbeat on|off    control accept <links> [twice|once] [no-project]
//   monitor accept         silence on|off (no answers at all)
//   send <hex>             a frame with that body     raw <hex>   those bytes as they are
//   send-session <hex>     a frame with that body on the client's session: the newest connection
//                          that has carried the client's authenticated messages (else the newest),
//                          as the service routes a request to a vehicle; a connection that a
//                          client made and dropped at once can be newer than its session's
//   repeat <n> <hex>       n frames with that body    big <length> <hex>  one frame of <length>
//                                                     bytes: the body, then zeros
//   pause-read             stop reading               resume-read [after <ms>]
//   close                  end the newest connection (TLS close, then TCP)
//   mark <text>            logs "mark <text>": the lines before it have been taken
//   quit
// Usage: fake_halvo_peer <certificate.pem> <key.pem> <ca.pem> <log file> [--tls1.2] [--listen <ip>]...
// The first listen address takes a free port; the others listen on the same port.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "plugins/halvo/halvo_shared/frame.h"
#include "plugins/halvo/halvo_shared/support.h"
#include "plugins/halvo/peer_codec.h"

namespace {

using namespace Mirn;
using namespace Mirn::halvo_shared;
using Bytes = std::vector<uint8_t>;
using halvo_test::id_of;
using halvo_test::sample_relay;

std::mutex gLogMutex;
FILE* gLog = nullptr;

void log_line(const std::string& line) {
    std::lock_guard lock(gLogMutex);
    std::fputs((line + "\n").c_str(), gLog);
    std::fflush(gLog);
}

std::string address_text(const sockaddr_in& a) {
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(ntohs(a.sin_port));
}

// A session of its own for every accepted request, as the service gives: `first` in the first
// byte, the rest from the request id.
template <class Id>
Id session_of(uint8_t first, const RequestId& request) {
    Id id;
    id.bytes = request.bytes;
    id.bytes[0] = first;
    return id;
}

Bytes frame_of(const Bytes& body) {
    const std::array<uint8_t, 8> length = frame_length_field(body.size());
    Bytes out(length.begin(), length.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes frame_of(const ServerMessage& message) {
    Bytes body;
    halvo_test::encode_server_message(message, body);
    return frame_of(body);
}

// The script, shared by every connection.
struct Script {
    std::mutex mutex;
    enum class Auth { Success, Validation, Unknown, Ignore } auth = Auth::Success;
    std::optional<int32_t> version = 6;
    std::string validationText;
    bool heartbeat = true;
    bool authedHeartbeat = true;
    int controlLinks = -1;  // -1: no answer
    bool controlTwice = false;
    bool controlHasProject = true;  // the accepted answer's has_project
    bool monitorAccept = false;
    bool silence = false;
};
Script gScript;

struct Connection {
    int id = 0;
    int fd = -1;
    SSL* ssl = nullptr;
    std::mutex mutex;
    std::deque<Bytes> outgoing;
    bool closeRequested = false;
    std::atomic<bool> paused{false};
    std::chrono::steady_clock::time_point resumeAt{};
    bool resumeTimed = false;
    std::atomic<bool> done{false};
    std::atomic<bool> session{false};  // has carried a message with its session token
    SessionToken token;

    void push(Bytes bytes) {
        std::lock_guard lock(mutex);
        outgoing.push_back(std::move(bytes));
    }
};

std::mutex gConnectionsMutex;
std::vector<std::shared_ptr<Connection>> gConnections;

std::shared_ptr<Connection> newest(bool session = false) {
    std::lock_guard lock(gConnectionsMutex);
    if (session) {
        for (auto it = gConnections.rbegin(); it != gConnections.rend(); ++it)
            if (!(*it)->done && (*it)->session) return *it;
    }
    for (auto it = gConnections.rbegin(); it != gConnections.rend(); ++it)
        if (!(*it)->done) return *it;
    return nullptr;
}

bool write_all(SSL* ssl, const Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const int n = SSL_write(ssl, bytes.data() + done, static_cast<int>(std::min<size_t>(bytes.size() - done, 1 << 20)));
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The script's answers to one client message.
void answer(Connection& c, const ClientMessage& message) {
    std::lock_guard lock(gScript.mutex);
    if (gScript.silence) return;
    if (const auto* u = message.get<Value<"Unauthenticated", UnauthenticatedClientMessage>>()) {
        if (u->value.is<Unit<"Heartbeat">>()) {
            if (gScript.heartbeat) c.push(frame_of(ServerMessage(Unit<"Heartbeat">{})));
            return;
        }
        const auto* request = u->value.get<AuthenticationRequest>();
        AuthenticationResponse response;
        switch (gScript.auth) {
        case Script::Auth::Ignore: return;
        case Script::Auth::Unknown: response = AuthenticationResponse(Unit<"UnknownError">{}); break;
        case Script::Auth::Validation:
            response = AuthenticationResponse(Value<"ValidationError", std::string>{gScript.validationText});
            break;
        case Script::Auth::Success: {
            AuthenticationSuccess success;
            success.session_token = c.token;
            success.connection_id.connection_id.id = id_of<ConnectionUuid>(static_cast<uint8_t>(0x30 + c.id));
            success.connection_id.connection_id.connection_type = request->connection_type;
            success.connection_id.signature.data = {7, 7, static_cast<uint8_t>(c.id)};
            success.protocol_version = gScript.version;
            response = AuthenticationResponse(std::move(success));
            break;
        }
        }
        c.push(frame_of(ServerMessage(Value<"AuthenticationResponse", AuthenticationResponse>{std::move(response)})));
        return;
    }
    const auto* a = message.get<Authenticated>();
    if (a->session_token != c.token) log_line("bad-token " + std::to_string(c.id));
    if (a->message.is<Unit<"AuthenticatedHeartbeat">>()) {
        if (gScript.authedHeartbeat) c.push(frame_of(ServerMessage(Unit<"AuthenticatedHeartbeat">{})));
    } else if (const auto* control = a->message.get<ControlVehicleByNameRequest>()) {
        if (gScript.controlLinks < 0) return;
        ControlAccepted accepted;
        accepted.request_id = control->request_id;
        accepted.vehicle_id = id_of<VehicleId>(0x50);
        accepted.session_id = session_of<ControlSessionId>(0x60, control->request_id);
        accepted.link_count = static_cast<uint8_t>(gScript.controlLinks);
        accepted.relay_server_info = sample_relay();
        accepted.has_project = gScript.controlHasProject;
        const Bytes frame =
            frame_of(ServerMessage(Value<"ControlVehicleResponse", ControlVehicleResponse>{ControlVehicleResponse(accepted)}));
        c.push(frame);
        if (gScript.controlTwice) c.push(frame);
    } else if (const auto* monitor = a->message.get<MonitorVehicleByNameRequest>()) {
        if (!gScript.monitorAccept) return;
        MonitorAccepted accepted;
        accepted.request_id = monitor->request_id;
        accepted.vehicle_id = id_of<VehicleId>(0x50);
        accepted.session_id = session_of<MonitorSessionId>(0x70, monitor->request_id);
        accepted.relay_server_info = sample_relay();
        c.push(frame_of(ServerMessage(Value<"MonitorVehicleResponse", MonitorVehicleResponse>{MonitorVehicleResponse(accepted)})));
    }
}

// Takes the whole frames out of `in`, logs and answers them.
void take_frames(Connection& c, Bytes& in) {
    size_t at = 0;
    while (in.size() - at >= 8) {
        const uint64_t length = frame_length_of(std::span<const uint8_t, 8>(in.data() + at, 8));
        if (in.size() - at - 8 < length) break;
        const uint8_t* body = in.data() + at + 8;
        ClientMessage message;
        const std::span<const uint8_t> bytes(body, static_cast<size_t>(length));
        const bool decoded = halvo_test::decode_client_message(bytes, message);
        // Before the frame is logged: a test that has read it finds the session.
        const Authenticated* a = decoded ? message.get<Authenticated>() : nullptr;
        if (a != nullptr && a->session_token == c.token) c.session = true;
        log_line("frame " + std::to_string(c.id) + " " + std::to_string(length) + " " +
                 (length <= 65536 ? halvo_test::hex_text(bytes) : std::string("-")));
        if (decoded) answer(c, message);
        else log_line("undecodable " + std::to_string(c.id));
        at += 8 + static_cast<size_t>(length);
    }
    in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(at));
}

void serve(std::shared_ptr<Connection> c, SSL_CTX* ctx) {
    c->ssl = SSL_new(ctx);
    SSL_set_fd(c->ssl, c->fd);
    timeval timeout{10, 0};
    setsockopt(c->fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (SSL_accept(c->ssl) != 1) {
        char reason[256] = "closed";
        if (const unsigned long e = ERR_get_error()) ERR_error_string_n(e, reason, sizeof reason);
        log_line("handshake-failed " + std::to_string(c->id) + " " + reason);
    } else {
        log_line("handshake " + std::to_string(c->id));
        timeval none{0, 0};
        setsockopt(c->fd, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
        Bytes in;
        for (;;) {
            std::deque<Bytes> out;
            bool close = false;
            {
                std::lock_guard lock(c->mutex);
                out.swap(c->outgoing);
                close = c->closeRequested;
                if (c->resumeTimed && std::chrono::steady_clock::now() >= c->resumeAt) {
                    c->resumeTimed = false;
                    c->paused = false;
                }
            }
            bool failed = false;
            for (const Bytes& b : out) failed = failed || !write_all(c->ssl, b);
            if (failed) break;
            if (close) {
                SSL_shutdown(c->ssl);
                break;
            }
            if (c->paused) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            if (SSL_pending(c->ssl) == 0) {
                pollfd p{c->fd, POLLIN, 0};
                if (poll(&p, 1, 10) <= 0) continue;
            }
            uint8_t buffer[1 << 16];
            const int n = SSL_read(c->ssl, buffer, sizeof buffer);
            if (n <= 0) break;
            in.insert(in.end(), buffer, buffer + n);
            take_frames(*c, in);
        }
    }
    log_line("closed " + std::to_string(c->id));
    c->done = true;
    SSL_free(c->ssl);
    ::close(c->fd);
}

void accept_loop(int listener, SSL_CTX* ctx) {
    static std::atomic<int> next{0};
    for (;;) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept(listener, reinterpret_cast<sockaddr*>(&peer), &length);
        if (fd < 0) return;
        sockaddr_in local{};
        socklen_t localLength = sizeof local;
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength);
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto c = std::make_shared<Connection>();
        c->id = ++next;
        c->fd = fd;
        for (size_t i = 0; i < 32; ++i) c->token.bytes[i] = static_cast<uint8_t>(0xA0 + c->id * 7 + i);
        log_line("accepted " + std::to_string(c->id) + " " + address_text(peer) + " " + address_text(local));
        {
            std::lock_guard lock(gConnectionsMutex);
            gConnections.push_back(c);
        }
        std::thread(serve, c, ctx).detach();
    }
}

int listen_on(const std::string& ip, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) return -1;
    return fd;
}

void command(const std::string& line) {
    std::istringstream words(line);
    std::string verb, arg;
    words >> verb;
    if (verb == "auth") {
        words >> arg;
        std::lock_guard lock(gScript.mutex);
        if (arg == "success") {
            std::string v;
            gScript.auth = Script::Auth::Success;
            if (words >> v) gScript.version = v == "none" ? std::nullopt : std::optional<int32_t>(std::stoi(v));
        } else if (arg == "validation") {
            gScript.auth = Script::Auth::Validation;
            std::getline(words >> std::ws, gScript.validationText);
        } else if (arg == "unknown") {
            gScript.auth = Script::Auth::Unknown;
        } else {
            gScript.auth = Script::Auth::Ignore;
        }
    } else if (verb == "heartbeat" || verb == "authed-heartbeat" || verb == "silence") {
        words >> arg;
        std::lock_guard lock(gScript.mutex);
        (verb == "heartbeat" ? gScript.heartbeat : verb == "silence" ? gScript.silence : gScript.authedHeartbeat) = arg == "on";
    } else if (verb == "control") {
        std::string links, twice, project;
        words >> arg >> links >> twice >> project;
        std::lock_guard lock(gScript.mutex);
        gScript.controlLinks = std::stoi(links);
        gScript.controlTwice = twice == "twice";
        gScript.controlHasProject = project != "no-project";
    } else if (verb == "monitor") {
        std::lock_guard lock(gScript.mutex);
        gScript.monitorAccept = true;
    } else if (verb == "send" || verb == "send-session" || verb == "raw" || verb == "repeat" || verb == "big") {
        auto c = newest(verb == "send-session");
        if (!c) return;
        if (verb == "send" || verb == "send-session") {
            words >> arg;
            c->push(frame_of(halvo_test::hex_bytes(arg)));
        } else if (verb == "raw") {
            words >> arg;
            c->push(halvo_test::hex_bytes(arg));
        } else if (verb == "repeat") {
            int n = 0;
            words >> n >> arg;
            for (int i = 0; i < n; ++i) c->push(frame_of(halvo_test::hex_bytes(arg)));
        } else {
            uint64_t length = 0;
            words >> length >> arg;
            const std::array<uint8_t, 8> field = frame_length_field(length);
            Bytes frame(field.begin(), field.end());
            const Bytes body = halvo_test::hex_bytes(arg);
            frame.insert(frame.end(), body.begin(), body.end());
            frame.resize(8 + length, 0);
            c->push(std::move(frame));
        }
    } else if (verb == "pause-read" || verb == "resume-read") {
        auto c = newest();
        if (!c) return;
        std::string after;
        int ms = 0;
        words >> after >> ms;
        std::lock_guard lock(c->mutex);
        if (verb == "pause-read") {
            c->paused = true;
        } else if (after == "after") {
            c->resumeAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
            c->resumeTimed = true;
        } else {
            c->paused = false;
        }
    } else if (verb == "mark") {
        log_line(line);
    } else if (verb == "close") {
        if (auto c = newest()) {
            std::lock_guard lock(c->mutex);
            c->closeRequested = true;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: fake_halvo_peer <certificate.pem> <key.pem> <ca.pem> <log> [--tls1.2] [--listen <ip>]...\n");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);  // a client that goes away is a failed write, not our end
    gLog = std::fopen(argv[4], "w");
    if (gLog == nullptr) return 2;
    bool tls12 = false;
    std::vector<std::string> listen;
    for (int i = 5; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--tls1.2") tls12 = true;
        else if (a == "--listen" && i + 1 < argc) listen.push_back(argv[++i]);
    }
    if (listen.empty()) listen.push_back("127.0.0.1");

    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    const int version = tls12 ? TLS1_2_VERSION : TLS1_3_VERSION;
    SSL_CTX_set_min_proto_version(ctx, version);
    SSL_CTX_set_max_proto_version(ctx, version);
    if (SSL_CTX_use_certificate_chain_file(ctx, argv[1]) != 1 || SSL_CTX_use_PrivateKey_file(ctx, argv[2], SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_load_verify_locations(ctx, argv[3], nullptr) != 1) {
        log_line("bad-identity");
        return 2;
    }
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);

    std::vector<std::thread> acceptors;
    int port = 0;
    for (const std::string& ip : listen) {
        const int fd = listen_on(ip, port);
        if (fd < 0) {
            log_line("listen-failed " + ip);
            return 2;
        }
        if (port == 0) {
            sockaddr_in a{};
            socklen_t length = sizeof a;
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
            port = ntohs(a.sin_port);
        }
        acceptors.emplace_back(accept_loop, fd, ctx);
    }
    log_line("listening " + std::to_string(port));

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "quit") break;
        command(line);
    }
    std::fflush(gLog);
    std::_Exit(0);  // the connection threads end with the process
}
