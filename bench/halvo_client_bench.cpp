// The Halvo client's request path: HalvoClient::controlVehicle (request id, 8 X25519 key pairs,
// encoding, the request queue, the client thread's writer, TLS) until the frame is decoded by an
// in-process TLS 1.3 service on loopback, against a bare blocking SSL_write of the same frame's
// bytes to the same service over a connection of its own; the same for sendControlLinksResponse
// with 8 keys (the path without key generation), and the 8 key pairs alone. Both alternate in one run (the order
// flipping each round) on the same pinned cores (MIRN_BENCH_CORES, default "2,3"); reported as
// medians of wall time and of the process's CPU time per request, and their ratios. Goal: at most
// 1.5 times the bare write. The certificates are made with the openssl command at start.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sched.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_start.h"
#include "alternating_runs.h"
#include "plugins/halvo/halvo_client/halvo_client.h"
#include "plugins/halvo/halvo_client/link_key_pair.h"
#include "plugins/halvo/halvo_shared/client_requests.h"
#include "plugins/halvo/halvo_shared/message_codec.h"
#include "plugins/halvo/peer_codec.h"
#include "plugins/halvo/support/test_pki.h"

namespace {

// The service and the bare writer write their TLS records through SSL_set_fd, so with write(2):
// a side that has gone (a case that ends while the other still answers) must be a failed write,
// not a SIGPIPE that ends the program.
[[maybe_unused]] const bool kPipeSignalIgnored = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}();

using namespace Mirn::Bench;

using namespace Mirn;
using namespace Mirn::halvo_shared;

void pin_cores() {
    const char* text = std::getenv("MIRN_BENCH_CORES");
    std::stringstream cores(text ? text : "2,3");
    cpu_set_t set;
    CPU_ZERO(&set);
    for (std::string core; std::getline(cores, core, ',');) CPU_SET(std::stoi(core), &set);
    sched_setaffinity(0, sizeof set, &set);
}

// The service: one thread per connection, blocking TLS; authentication answered, every
// authenticated request counted once decoded.
class Service {
public:
    bool start() {
        const halvo_test::TestPki& pki = halvo_test::test_pki();
        if (pki.dir.empty()) return false;
        ctx_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_set_min_proto_version(ctx_, TLS1_3_VERSION);
        if (SSL_CTX_use_certificate_chain_file(ctx_, pki.pem("server").c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx_, pki.key("server").c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_load_verify_locations(ctx_, pki.authority().c_str(), nullptr) != 1)
            return false;
        SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            return false;
        port_ = ntohs(a.sin_port);
        acceptor_ = std::thread([this] { accept(); });
        return true;
    }
    ~Service() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        if (acceptor_.joinable()) acceptor_.join();
        for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
        for (std::thread& t : connections_) t.join();
        SSL_CTX_free(ctx_);
    }
    int port() const { return port_; }
    uint64_t decoded() {
        std::lock_guard lock(mutex_);
        return decoded_;
    }
    bool waitDecoded(uint64_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, Mirn::BenchUtil::kHangBound, [&] { return decoded_ >= count; });
    }

private:
    void accept() {
        for (;;) {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::lock_guard lock(mutex_);
            fds_.push_back(fd);
            connections_.emplace_back([this, fd] { serve(fd); });
        }
    }
    static bool read_exact(SSL* ssl, uint8_t* data, size_t size) {
        while (size > 0) {
            const int n = SSL_read(ssl, data, static_cast<int>(size));
            if (n <= 0) return false;
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }
    void serve(int fd) {
        SSL* ssl = SSL_new(ctx_);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            std::vector<uint8_t> body;
            for (;;) {
                std::array<uint8_t, 8> head{};
                if (!read_exact(ssl, head.data(), head.size())) break;
                body.resize(static_cast<size_t>(frame_length_of(head)));
                if (!read_exact(ssl, body.data(), body.size())) break;
                ClientMessage message;
                if (!halvo_test::decode_client_message(body, message)) continue;
                if (const auto* u = message.get<Value<"Unauthenticated", UnauthenticatedClientMessage>>()) {
                    if (!u->value.is<AuthenticationRequest>()) continue;
                    AuthenticationSuccess success;
                    success.session_token.bytes.fill(0x42);
                    success.protocol_version = 6;
                    std::vector<uint8_t> answer;
                    halvo_test::encode_server_message(
                        ServerMessage(Value<"AuthenticationResponse", AuthenticationResponse>{AuthenticationResponse(success)}), answer);
                    const std::array<uint8_t, 8> length = frame_length_field(answer.size());
                    answer.insert(answer.begin(), length.begin(), length.end());
                    SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
                } else if (message.is<Authenticated>()) {
                    std::lock_guard lock(mutex_);
                    ++decoded_;
                    changed_.notify_all();
                }
            }
        }
        SSL_free(ssl);
        ::close(fd);
    }

    SSL_CTX* ctx_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> fds_;
    std::vector<std::thread> connections_;
    uint64_t decoded_ = 0;
};

// A blocking TLS client of the same identity: the anchor.
class BareClient {
public:
    bool connect(int port) {
        const halvo_test::TestPki& pki = halvo_test::test_pki();
        ctx_ = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_min_proto_version(ctx_, TLS1_3_VERSION);
        if (SSL_CTX_use_certificate_file(ctx_, pki.pem("client").c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx_, pki.key("client").c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_load_verify_locations(ctx_, pki.authority().c_str(), nullptr) != 1)
            return false;
        SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
        ssl_ = SSL_new(ctx_);
        SSL_set_fd(ssl_, fd_);
        SSL_set_tlsext_host_name(ssl_, halvo_client::kHalvoServerName);
        SSL_set1_host(ssl_, halvo_client::kHalvoServerName);
        return SSL_connect(ssl_) == 1;
    }
    bool write(const std::vector<uint8_t>& frame) { return SSL_write(ssl_, frame.data(), static_cast<int>(frame.size())) > 0; }
    ~BareClient() {
        if (ssl_) SSL_free(ssl_);
        if (fd_ >= 0) ::close(fd_);
        if (ctx_) SSL_CTX_free(ctx_);
    }

private:
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    int fd_ = -1;
};

std::vector<PublicKey> eight_keys() {
    std::vector<PublicKey> keys;
    for (int i = 0; i < 8; ++i) {
        PublicKey key;
        for (size_t b = 0; b < 32; ++b) key.bytes[b] = static_cast<uint8_t>(i * 37 + b * 11 + 24);
        keys.push_back(key);
    }
    return keys;
}

// The frame of an authenticated message as the client writes it.
std::vector<uint8_t> frame_of(AuthenticatedClientMessage message) {
    SessionToken token;
    token.bytes.fill(0x42);
    std::vector<uint8_t> frame;
    encode_client_frame(authenticated_message(token, std::move(message)), frame);
    return frame;
}

// What controlVehicle("truck-7") writes, with keys of the same encoded size.
std::vector<uint8_t> control_frame() {
    ControlVehicleByNameRequest request;
    make_request_id(request.request_id);
    request.vehicle_name = "truck-7";
    request.pub_keys = eight_keys();
    return frame_of(AuthenticatedClientMessage(std::move(request)));
}

// What sendControlLinksResponse with the same 8 keys writes: the client's path without key generation.
std::vector<uint8_t> links_frame(const RequestId& id) {
    ControlSuccess success;
    success.request_id = id;
    success.pub_keys = eight_keys();
    return frame_of(AuthenticatedClientMessage(Value<"SetupLinksResponse", SetupLinksResponse>{SetupLinksResponse(success)}));
}

// A client authenticated with the service, and a bare TLS connection beside it.
struct Bench {
    Service service;
    std::shared_ptr<halvo_client::ClientShared> shared = std::make_shared<halvo_client::ClientShared>();
    halvo_client::HalvoClient client;
    BareClient bare;

    const char* start() {
        pin_cores();
        if (!service.start()) return "the service did not start (openssl certificates?)";
        halvo_client::ClientConfig config =
            halvo_client::ClientConfig::make(halvo_client::id_token_method("bench-token"), ConnectionType(Unit<"Operator">{}));
        config.identity = halvo_test::test_pki().clientIdentity();
        client = halvo_client::HalvoClient::New::create("127.0.0.1:" + std::to_string(service.port()), config, shared, false);
        if (!client) return "no client";
        MirnPluginUpdateParams record{};  // an operator client asks the host for nothing
        const Sdk::UpdateParams update(&record);
        const auto until = std::chrono::steady_clock::now() + Mirn::BenchUtil::kHangBound;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        while (!client.isAuthenticated()) {
            client.checkConnection(update, shared, false);
            if (std::chrono::steady_clock::now() > until) return "not authenticated";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!bare.connect(service.port())) return "the bare client did not connect";
        return nullptr;
    }

    // `product` and the bare write of `frame` alternate, the order flipping each round; each sample
    // ends when the service has decoded the request.
    template <typename Product>
    void compare(benchmark::State& state, Product product, const std::vector<uint8_t>& frame) {
        Samples byClientSamples, bareSamples;
        uint64_t expected = service.decoded();
        bool flip = false;
        for (auto _ : state) {
            for (int turn = 0; turn < 2; ++turn) {
                const bool byClient = (turn == 0) == flip;
                const Clocks start = Clocks::now(CLOCK_PROCESS_CPUTIME_ID);
                if (byClient) {
                    if (!product()) return state.SkipWithError("the request failed");
                } else if (!bare.write(frame)) {
                    return state.SkipWithError("the bare write failed");
                }
                if (!service.waitDecoded(++expected)) return state.SkipWithError("the service decoded nothing");
                const Clocks end = Clocks::now(CLOCK_PROCESS_CPUTIME_ID);
                (byClient ? byClientSamples : bareSamples).add(end.wall - start.wall, end.cpu - start.cpu);
            }
            flip = !flip;
        }
        report_medians(state, "client", byClientSamples, "bare", bareSamples);
    }
};

void BM_ControlVehicleAgainstBareTlsWrite(benchmark::State& state) {
    Bench bench;
    if (const char* failed = bench.start()) return state.SkipWithError(failed);
    bench.compare(state, [&] { return !bench.client.controlVehicle("truck-7"); }, control_frame());
}
BENCHMARK(BM_ControlVehicleAgainstBareTlsWrite)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(Mirn::BenchUtil::iterations(2000));

void BM_LinksResponseAgainstBareTlsWrite(benchmark::State& state) {
    Bench bench;
    if (const char* failed = bench.start()) return state.SkipWithError(failed);
    RequestId id;
    make_request_id(id);
    const std::vector<PublicKey> keys = eight_keys();
    bench.compare(state, [&] { return !bench.client.sendControlLinksResponse(id, keys, std::nullopt); }, links_frame(id));
}
BENCHMARK(BM_LinksResponseAgainstBareTlsWrite)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(Mirn::BenchUtil::iterations(2000));

// The part of a control request that the bare write has not: its 8 new key pairs.
void BM_EightLinkKeyPairs(benchmark::State& state) {
    for (auto _ : state)
        for (int i = 0; i < 8; ++i) benchmark::DoNotOptimize(halvo_client::LinkKeyPair::generate());
}
BENCHMARK(BM_EightLinkKeyPairs)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
