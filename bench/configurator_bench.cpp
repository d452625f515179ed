// The streamer configurator's video path. Codec: encode and decode of an 8 MiB VideoFrame against
// two memcpys of its bytes (what encode and decode must at least do). The case a stream of
// frames meets is the kept one: the sender encodes into the buffer of the frame before and the
// receiver decodes into the message of the frame before. BM_VideoFrameCodecAgainstTwoMemcpys
// times both in one run, alternating, and reports the medians and their ratio (wall and CPU
// time; the goal is at most 1.2). The forms with new buffers per frame show what page faults of
// fresh 8 MiB allocations cost. Transport: 8 MiB frames from an in-process TLS server
// on loopback, received by the station's connection worker and, in the same run and alternating
// with it, by a blocking SSL_read loop that frames the bytes itself. The certificates are made by
// scripts/configurator-trust.sh in a temp folder. Server to client: one 8 MiB frame at a time
// from the streamer's ConfiguratorServer (sendVideoFrame, its TLS session) to the station's
// client callback, against the same framed bytes written by SSL_write and read by SSL_read on a
// plain OpenSSL pair on loopback, alternating frame by frame.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_start.h"
#include "configurator/configurator_client_core.h"
#include "platform/platform.h"
#include "configurator/configurator_connection.h"
#include "configurator/configurator_frames.h"
#include "configurator/configurator_messages.h"
#include "configurator/configurator_server.h"
#include "configurator/configurator_tls.h"
#include "configurator/configurator_trust.h"
#include "alternating_runs.h"
#include "support/loopback_listener.h"

namespace {

using namespace Mirn::configurator;
using namespace Mirn::Bench;

constexpr size_t kFrameBytes = 8u << 20;

std::vector<uint8_t> frame_bytes() {
    std::vector<uint8_t> bytes(kFrameBytes);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31 + (i >> 12));
    return bytes;
}

// Anchor and product alternate (their order flipping each round) so that both see the same
// machine load; each sample is one frame.
void BM_VideoFrameCodecAgainstTwoMemcpys(benchmark::State& state) {
    const std::vector<uint8_t> frame = frame_bytes();
    const StreamerToPlayerMessage message = streamer::VideoFrame{FrameCodec::H264, frame};
    std::vector<uint8_t> first(frame.size()), second(frame.size());
    std::vector<uint8_t> body;
    StreamerToPlayerMessage back;
    DecodeError error;

    auto anchor = [&] {
        std::memcpy(first.data(), frame.data(), frame.size());
        std::memcpy(second.data(), first.data(), first.size());
        benchmark::DoNotOptimize(second.data());
        benchmark::ClobberMemory();
    };
    auto product = [&] {
        encode_message(message, &body);
        bool ok = decode_message(body, &back, &error);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(back);
        benchmark::ClobberMemory();
        return ok;
    };
    // The first frame of a stream allocates; the rounds measure the ones after it.
    anchor();
    if (!product() || back != message) return state.SkipWithError("the frame does not decode back");

    Samples anchorTimes, productTimes;
    if (!run_alternately(state, product, anchor, productTimes, anchorTimes)) return state.SkipWithError(error.text.c_str());
    if (back != message) return state.SkipWithError("the last frame did not decode back");
    report_medians(state, "codec", productTimes, "memcpys", anchorTimes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * kFrameBytes));
}
BENCHMARK(BM_VideoFrameCodecAgainstTwoMemcpys)->Unit(benchmark::kMillisecond)->Iterations(Mirn::BenchUtil::iterations(301));

// The codec alone on kept buffers, for its own time per frame.
void BM_VideoFrameEncodeDecodeIntoKeptBuffers(benchmark::State& state) {
    const StreamerToPlayerMessage message = streamer::VideoFrame{FrameCodec::H264, frame_bytes()};
    std::vector<uint8_t> body;
    StreamerToPlayerMessage back;
    for (auto _ : state) {
        encode_message(message, &body);
        DecodeError error;
        if (!decode_message(body, &back, &error)) state.SkipWithError(error.text.c_str());
        benchmark::DoNotOptimize(back);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes));
}
BENCHMARK(BM_VideoFrameEncodeDecodeIntoKeptBuffers)->Unit(benchmark::kMillisecond);

void BM_VideoFrameEncodeDecodeIntoNewBuffers(benchmark::State& state) {
    const StreamerToPlayerMessage message = streamer::VideoFrame{FrameCodec::H264, frame_bytes()};
    for (auto _ : state) {
        std::vector<uint8_t> body = encode_message(message);
        StreamerToPlayerMessage back;
        DecodeError error;
        if (!decode_message(body, &back, &error)) state.SkipWithError(error.text.c_str());
        benchmark::DoNotOptimize(back);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes));
}
BENCHMARK(BM_VideoFrameEncodeDecodeIntoNewBuffers)->Unit(benchmark::kMillisecond);

void BM_TwoCopiesIntoNewBuffers(benchmark::State& state) {
    const std::vector<uint8_t> frame = frame_bytes();
    for (auto _ : state) {
        std::vector<uint8_t> first(frame.begin(), frame.end());
        std::vector<uint8_t> second(first.begin(), first.end());
        benchmark::DoNotOptimize(second.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes));
}
BENCHMARK(BM_TwoCopiesIntoNewBuffers)->Unit(benchmark::kMillisecond);

void BM_TwoMemcpysIntoKeptBuffers(benchmark::State& state) {
    const std::vector<uint8_t> frame = frame_bytes();
    std::vector<uint8_t> first(frame.size()), second(frame.size());
    for (auto _ : state) {
        std::memcpy(first.data(), frame.data(), frame.size());
        std::memcpy(second.data(), first.data(), first.size());
        benchmark::DoNotOptimize(second.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes));
}
BENCHMARK(BM_TwoMemcpysIntoKeptBuffers)->Unit(benchmark::kMillisecond);

// ---- Transport

struct Trust {
    std::string folder;
    TlsConfig server;
    TlsConfig client;
    Trust() {
        std::string pattern = Mirn::Platform::temp_dir() + "mirn_configurator_bench_XXXXXX";
        folder = ::mkdtemp(pattern.data());
        const std::string command = std::string(MIRN_TRUST_SCRIPT) + " " + folder + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return;
        ConfiguratorTrust s, c;
        std::string error;
        if (load_configurator_trust(folder + "/server", false, &s, &error)) server = server_tls_config(s, &error);
        if (load_configurator_trust(folder + "/client", true, &c, &error)) client = client_tls_config(c, &error);
    }
    ~Trust() { std::system(("rm -rf " + folder).c_str()); }
};

Trust& trust() {
    static Trust t;
    return t;
}

// A TLS server on loopback that sends `frames` framed VideoFrames of 8 MiB to the one client.
class FrameServer {
public:
    FrameServer(const TlsConfig& config, int frames) {
        listener_ = Mirn::TestUtil::loopback_listener(1, &port_);
        std::vector<uint8_t> wire;
        write_streamer_frame(&wire, streamer::VideoFrame{FrameCodec::H264, frame_bytes()});
        thread_ = std::thread([this, config, frames, wire = std::move(wire)] {
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            SSL* ssl = SSL_new(config.get());
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) == 1) {
                for (int i = 0; i < frames && ok_; ++i) {
                    size_t at = 0;
                    while (at < wire.size()) {
                        int n = SSL_write(ssl, wire.data() + at, static_cast<int>(std::min<size_t>(wire.size() - at, 1 << 20)));
                        if (n <= 0) {
                            ok_ = false;
                            break;
                        }
                        at += static_cast<size_t>(n);
                    }
                }
            }
            // Hold the connection until the client has read everything.
            char byte;
            SSL_read(ssl, &byte, 1);
            SSL_free(ssl);
            ::close(fd);
        });
    }
    ~FrameServer() {
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }
    uint16_t port() const { return port_; }

private:
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> ok_{true};
    std::thread thread_;
};

constexpr int kFramesPerRun = 16;

// One run of kFramesPerRun frames: wall time from the start of the connection to the last frame
// taken, and the CPU time of the receiving thread up to then (handshake included on both sides).
struct Run {
    bool ok = false;
    double wall = 0.0;
    double cpu = 0.0;
};

Run receive_with_worker() {
    FrameServer server(trust().server, kFramesPerRun);
    std::atomic<int> received{0};
    Clocks last;  // written on the worker before the count that publishes it
    ConnectionConfig config;
    parse_socket_address("127.0.0.1:0", &config.bind);
    parse_socket_address("127.0.0.1:" + std::to_string(server.port()), &config.server);
    config.trust_folder = trust().folder + "/client";
    config.on_message = [&received, &last](StreamerToPlayerMessage&& m) {
        benchmark::DoNotOptimize(m);
        if (received.load(std::memory_order_relaxed) + 1 == kFramesPerRun) last = Clocks::now();
        received.fetch_add(1, std::memory_order_release);
    };
    const Clocks start = Clocks::now();
    Connection connection = Connection::New::create(std::move(config));
    while (received.load(std::memory_order_acquire) < kFramesPerRun && connection.isAlive()) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    Run run;
    run.ok = received.load(std::memory_order_acquire) == kFramesPerRun;
    run.wall = last.wall - start.wall;
    run.cpu = last.cpu;  // the worker thread's whole life up to its last frame
    connection.close();  // the server's final read then ends
    return run;
}

Run receive_with_blocking_read() {
    FrameServer server(trust().server, kFramesPerRun);
    const Clocks start = Clocks::now();
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(server.port());
    ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    SSL* ssl = SSL_new(trust().client.get());
    SSL_set1_host(ssl, "configurator.mirn");
    SSL_set_fd(ssl, fd);
    int received = 0;
    if (SSL_connect(ssl) == 1) {
        ReceiveBuffer buffer;
        StreamerToPlayerMessage m;  // kept across frames, as the worker keeps its own
        DecodeError error;
        while (received < kFramesPerRun) {
            int n = SSL_read(ssl, buffer.prepare(kTlsReadPiece), static_cast<int>(kTlsReadPiece));
            if (n <= 0) break;
            buffer.commit(static_cast<size_t>(n));
            while (take_streamer_frame(buffer, &m, &error) == FrameTake::Taken) ++received;
        }
    }
    const Clocks end = Clocks::now();
    SSL_free(ssl);
    ::close(fd);
    return {received == kFramesPerRun, end.wall - start.wall, end.cpu - start.cpu};
}

// The worker against the blocking loop, alternating (the order flipping each round) so both meet
// the same load. ratio_wall is the worker's throughput over the loop's (goal at least 0.8);
// ratio_cpu the loop's receiving CPU time over the worker's.
void BM_WorkerAgainstBlockingSslRead(benchmark::State& state) {
    if (!trust().server || !trust().client) return state.SkipWithError("no trust material");
    Samples workerTimes, loopTimes;
    bool flip = false;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool worker = (turn == 0) == flip;
            const Run run = worker ? receive_with_worker() : receive_with_blocking_read();
            if (!run.ok) return state.SkipWithError(worker ? "the worker ended early" : "the blocking reader ended early");
            (worker ? workerTimes : loopTimes).add(run.wall, run.cpu);
        }
        flip = !flip;
    }
    report_medians(state, "ssl_read", loopTimes, "worker", workerTimes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * kFramesPerRun * kFrameBytes));
}
BENCHMARK(BM_WorkerAgainstBlockingSslRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(Mirn::BenchUtil::iterations(7));

void BM_WorkerReceives8MiBFrames(benchmark::State& state) {
    if (!trust().server || !trust().client) return state.SkipWithError("no trust material");
    for (auto _ : state) {
        if (!receive_with_worker().ok) state.SkipWithError("the worker ended early");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFramesPerRun * kFrameBytes));
}
BENCHMARK(BM_WorkerReceives8MiBFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(Mirn::BenchUtil::iterations(5));

void BM_BlockingSslReadReceives8MiBFrames(benchmark::State& state) {
    if (!trust().server || !trust().client) return state.SkipWithError("no trust material");
    for (auto _ : state) {
        if (!receive_with_blocking_read().ok) state.SkipWithError("the blocking reader ended early");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFramesPerRun * kFrameBytes));
}
BENCHMARK(BM_BlockingSslReadReceives8MiBFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(Mirn::BenchUtil::iterations(5));

// ---- Server to client, frame by frame

// The streamer's server and the station's client on loopback, the view open.
struct ServedStation {
    Mirn::ConfiguratorServer server;
    std::unique_ptr<ClientCore> client;
    std::mutex mutex;  // guards frames and lastBytes
    std::condition_variable arrived;
    int frames = 0;
    size_t lastBytes = 0;
    bool ok = false;
    uint16_t port = 0;

    static void onFrame(const uint8_t* bytes, int32_t length, int32_t, void* user) {
        auto* self = static_cast<ServedStation*>(user);
        benchmark::DoNotOptimize(bytes);
        {
            std::lock_guard lock(self->mutex);
            self->lastBytes = static_cast<size_t>(length);
            ++self->frames;
        }
        self->arrived.notify_all();
    }

    ServedStation() {
        Mirn::ConfiguratorServer::Options options;
        options.trust_folder = trust().folder + "/server";
        options.announce = false;
        server = Mirn::ConfiguratorServer::New::create(std::move(options));
        port = Mirn::TestUtil::free_loopback_port();
        server.start(port);
        ClientOptions clientOptions;
        clientOptions.trust_folder = trust().folder + "/client";
        clientOptions.discovery = false;
        client = std::make_unique<ClientCore>(std::move(clientOptions));
        client->addFrameCallback(&ServedStation::onFrame, this);
        // The first attempt is made more than 1 s after creation.
        const auto until = std::chrono::steady_clock::now() + Mirn::BenchUtil::kHangBound;
        while (std::chrono::steady_clock::now() < until) {
            client->connect("127.0.0.1:0", "127.0.0.1:" + std::to_string(port), 1280, 720, 0.0f);
            server.updateActive();
            if (server.isActive()) {
                ok = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // Sends one frame and waits (blocked, as the plain pair's reader is) for the callback.
    bool roundTrip(const std::vector<uint8_t>& frame) {
        std::unique_lock lock(mutex);
        const int before = frames;
        lock.unlock();
        // As the station does every frame: the client keeps its view open (a session whose view
        // goes unrenewed ends, which on a slow machine came within the 101 round trips).
        // Video frames are droppable: a frame offered while the session is briefly not ready (a
        // loaded machine) is gone, so an unanswered one is offered again each second, up to the
        // hang bound.
        const auto until = std::chrono::steady_clock::now() + Mirn::BenchUtil::kHangBound;
        while (std::chrono::steady_clock::now() < until) {
            client->connect("127.0.0.1:0", "127.0.0.1:" + std::to_string(port), 1280, 720, 0.0f);
            server.updateActive();
            server.sendVideoFrame(frame.data(), static_cast<int32_t>(frame.size()), 0);
            lock.lock();
            const bool came = arrived.wait_for(lock, std::chrono::seconds(1), [&] { return frames != before; });
            if (came) return lastBytes == frame.size();
            lock.unlock();
        }
        return false;
    }
};

// A plain OpenSSL pair on loopback: on each request the server thread writes the framed bytes
// with SSL_write, and the caller reads them with SSL_read into a receive buffer and takes the
// frame, as a minimal station would.
class PlainPair {
public:
    explicit PlainPair(std::vector<uint8_t> wire) : wire_(std::move(wire)) {
        uint16_t port = 0;
        listener_ = Mirn::TestUtil::loopback_listener(1, &port);
        thread_ = std::thread([this] { serve(); });
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        any.sin_port = htons(port);
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::connect(fd_, reinterpret_cast<sockaddr*>(&any), sizeof any);
        ssl_ = SSL_new(trust().client.get());
        SSL_set1_host(ssl_, "configurator.mirn");
        SSL_set_fd(ssl_, fd_);
        ok_ = SSL_connect(ssl_) == 1;
    }
    ~PlainPair() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
        SSL_free(ssl_);
        ::close(fd_);
        ::close(listener_);
    }
    bool ok() const { return ok_; }
    bool roundTrip() {
        {
            std::lock_guard lock(mutex_);
            ++requests_;
        }
        wake_.notify_all();
        for (;;) {
            if (take_streamer_frame(buffer_, &message_, &error_) == FrameTake::Taken) return true;
            int n = SSL_read(ssl_, buffer_.prepare(kTlsReadPiece), static_cast<int>(kTlsReadPiece));
            if (n <= 0) return false;
            buffer_.commit(static_cast<size_t>(n));
        }
    }

private:
    void serve() {
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        SSL* ssl = SSL_new(trust().server.get());
        SSL_set_fd(ssl, fd);
        const bool accepted = SSL_accept(ssl) == 1;
        int served = 0;
        for (;;) {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || requests_ > served; });
            if (stop_) break;
            ++served;
            lock.unlock();
            for (size_t at = 0; accepted && at < wire_.size();) {
                int n = SSL_write(ssl, wire_.data() + at, static_cast<int>(std::min<size_t>(wire_.size() - at, 1 << 20)));
                if (n <= 0) break;
                at += static_cast<size_t>(n);
            }
        }
        SSL_free(ssl);
        ::close(fd);
    }

    std::vector<uint8_t> wire_;
    int listener_ = -1, fd_ = -1;
    SSL* ssl_ = nullptr;
    bool ok_ = false;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    int requests_ = 0;
    bool stop_ = false;
    ReceiveBuffer buffer_;
    StreamerToPlayerMessage message_;
    DecodeError error_;
};

// ratio_wall: the plain pair's time per frame over the server's (its throughput relative to the
// plain pair; goal at least 0.8); ratio_cpu the same for the process's CPU time per frame.
void BM_ServerToClientAgainstPlainOpenSslPair(benchmark::State& state) {
    if (!trust().server || !trust().client) return state.SkipWithError("no trust material");
    const std::vector<uint8_t> frame = frame_bytes();
    std::vector<uint8_t> wire;
    write_streamer_frame(&wire, streamer::VideoFrame{FrameCodec::H264, frame});
    ServedStation served;
    if (!served.ok) return state.SkipWithError("the station did not connect");
    PlainPair plain(wire);
    if (!plain.ok()) return state.SkipWithError("the plain pair did not connect");
    // The first frames of each allocate their buffers.
    for (int i = 0; i < 3; ++i) {
        if (!served.roundTrip(frame) || !plain.roundTrip()) return state.SkipWithError("warm-up failed");
    }
    Samples servedTimes, plainTimes;
    bool flip = false;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool product = (turn == 0) == flip;
            const Clocks start = Clocks::now(CLOCK_PROCESS_CPUTIME_ID);
            const bool ok = product ? served.roundTrip(frame) : plain.roundTrip();
            const Clocks end = Clocks::now(CLOCK_PROCESS_CPUTIME_ID);
            if (!ok) return state.SkipWithError(product ? "a frame did not arrive" : "the plain pair failed");
            (product ? servedTimes : plainTimes).add(end.wall - start.wall, end.cpu - start.cpu);
        }
        flip = !flip;
    }
    report_medians(state, "plain_pair", plainTimes, "server", servedTimes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * kFrameBytes));
}
BENCHMARK(BM_ServerToClientAgainstPlainOpenSslPair)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(Mirn::BenchUtil::iterations(101));

}  // namespace

BENCHMARK_MAIN();
