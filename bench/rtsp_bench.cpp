// The network receivers beside what they are measured against:
// - the RTP receiver's loopback rate (datagrams of one single-unit H.264 frame each, through its
//   epoll loop, parser and depacketiser to the callback) against a plain blocking recv loop on
//   the same kind of socket (aim: at least 0.8 of its rate);
// - the RTSP receiver's start to first frame against GStreamer's rtspsrc on the same server, the
//   tests' RTSP server on 127.0.0.1 serving H.264 (aim: no slower).

#include <arpa/inet.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "bench_start.h"
#include "mirn_rs/video/rtp.h"
#include "mirn_rs/video/rtsp.h"

namespace {

using namespace std::chrono_literals;

constexpr int kBatch = 256;
constexpr size_t kPayload = 1200;

// Binding with port 0 makes the kernel pick an unused port, which getsockname then reports. The
// type matters because TCP and UDP ports are numbered separately. The socket is closed before
// returning so that the caller can bind the port itself.
uint16_t free_port(int type) {
    const int s = ::socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

struct Blaster {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    uint16_t seq = 0;
    // A 12-byte RTP header followed by the payload. The buffer is reused, and send rewrites just
    // the header bytes that change.
    std::vector<uint8_t> datagram = std::vector<uint8_t>(12 + kPayload, 0x11);
    explicit Blaster(uint16_t port) {
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // RTP version 2, without padding, extension or contributing sources, so the payload starts
        // at byte 12.
        datagram[0] = 0x80;
        datagram[12] = 0x41;  // a non-IDR slice, one whole frame
    }
    ~Blaster() { ::close(fd); }
    void send() {
        // The marker bit with payload type 96 gives 0xE0. The marker ends the frame, so each
        // datagram is complete by itself.
        datagram[1] = 0x80 | 96;
        datagram[2] = static_cast<uint8_t>(seq >> 8);
        datagram[3] = static_cast<uint8_t>(seq);
        // Just the outer two of the four timestamp bytes follow seq; the middle ones stay 0x11.
        // For seq 258 the timestamp is 01 11 11 02.
        datagram[4] = static_cast<uint8_t>(seq >> 8);  // the timestamp moves on with every frame
        datagram[7] = static_cast<uint8_t>(seq);
        ++seq;
        ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
};

// Sends a batch and waits until the receiver has counted it (or gives up on lost datagrams).
void run_batches(benchmark::State& state, Blaster& blaster, std::atomic<int64_t>& received) {
    int64_t total = 0;
    for (auto _ : state) {
        // The target starts from the current count, not from the total sent, so a datagram lost in
        // one batch does not make the following batches wait for it.
        const int64_t target = received.load() + kBatch;
        for (int i = 0; i < kBatch; ++i) blaster.send();
        // One lost datagram costs the batch this full 100 ms. Otherwise the wait limits what is
        // queued to one batch, 256 x 1212 = 310,272 bytes.
        const auto end = std::chrono::steady_clock::now() + 100ms;
        while (received.load() < target && std::chrono::steady_clock::now() < end) std::this_thread::yield();
        total += kBatch;
    }
    // The library divides this by the elapsed time. The count must therefore start at zero for
    // each run, as it does in both callers.
    state.counters["datagrams/s"] = benchmark::Counter(static_cast<double>(received.load()), benchmark::Counter::kIsRate);
    state.counters["lost"] = static_cast<double>(total - received.load());
}

void BM_RtpReceiverLoopback(benchmark::State& state) {
    std::atomic<int64_t> received{0};
    const uint16_t port = free_port(SOCK_DGRAM);
    mirn_rs::video::rtp::RtpReceiverHandle* receiver = mirn_rs::video::rtp::rtp_receiver_new();
    // The lambda captures nothing so that it converts to a plain function pointer; the counter
    // arrives through the void pointer.
    auto onFrame = [](void* count, const uint8_t*, int32_t) { static_cast<std::atomic<int64_t>*>(count)->fetch_add(1); };
    if (!mirn_rs::video::rtp::rtp_receiver_start(receiver, onFrame, &received, port, true)) {
        state.SkipWithError("receiver did not start");
        return;
    }
    Blaster blaster(port);
    run_batches(state, blaster, received);
    // The receiver holds a pointer to the local counter, so it has to be freed before this
    // function returns.
    mirn_rs::video::rtp::rtp_receiver_free(receiver);
}
// Receiving happens off the benchmark's thread, so wall time is the meaningful base for the rate.
BENCHMARK(BM_RtpReceiverLoopback)->UseRealTime();

void BM_PlainRecvLoop(benchmark::State& state) {
    std::atomic<int64_t> received{0};
    std::atomic<bool> running{true};
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int bytes = 10 * 1024 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    // The 20 ms timeout brings the reader back to its running check; without it, a recv on a
    // silent socket would block forever and join would hang.
    timeval wait{0, 20000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    const uint16_t port = free_port(SOCK_DGRAM);
    a.sin_port = htons(port);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    std::thread reader([&] {
        std::vector<uint8_t> buffer(65536);
        while (running.load()) {
            if (::recv(fd, buffer.data(), buffer.size(), 0) > 0) received.fetch_add(1);
        }
    });
    // The socket is already bound here, so datagrams sent before the reader thread gets going wait
    // in its buffer.
    Blaster blaster(port);
    run_batches(state, blaster, received);
    // The order matters: stop the loop, join the reader, then close the descriptor it was using.
    running = false;
    reader.join();
    ::close(fd);
}
BENCHMARK(BM_PlainRecvLoop)->UseRealTime();

// The tests' RTSP server with one H.264 mount, for as long as the benchmark runs.
class Server {
public:
    Server() : port_(free_port(SOCK_STREAM)) {
        pid_ = ::fork();
        // The child becomes the server through execl. If that fails it leaves with _exit, which
        // skips the exit handlers inherited from the benchmark process.
        if (pid_ == 0) {
            const std::string port = std::to_string(port_);
            ::execl(MIRN_RTSP_TEST_SERVER, MIRN_RTSP_TEST_SERVER, port.c_str(), "none", "", "", "0", "/h264",
                    "( videotestsrc is-live=true ! video/x-raw,width=640,height=360,framerate=30/1 ! "
                    "x264enc tune=zerolatency key-int-max=30 speed-preset=ultrafast ! rtph264pay name=pay0 pt=96 )",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Gives the server time to start listening; nothing reports when it is ready.
        std::this_thread::sleep_for(1s);
    }
    // Waiting after the signal reaps the child, so no zombie remains and the server is gone before
    // the next benchmark starts its own.
    ~Server() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    std::string url() const { return "rtsp://127.0.0.1:" + std::to_string(port_) + "/h264"; }

private:
    uint16_t port_;
    pid_t pid_ = -1;
};

void BM_RtspStartToFirstFrame(benchmark::State& state) {
    Server server;
    struct First {
        // Written by the receiver's callback while the benchmark thread polls it, hence atomic.
        std::atomic<bool> seen{false};
    } first;
    auto onFrame = [](void* self, const uint8_t*, int32_t) { static_cast<First*>(self)->seen = true; };
    for (auto _ : state) {
        first.seen = false;
        // Creating the receiver is part of the measured time, just as the GStreamer benchmark
        // times building its pipeline.
        mirn_rs::video::rtsp::RtspReceiverHandle* receiver = mirn_rs::video::rtsp::rtsp_receiver_new();
        mirn_rs::video::rtsp::rtsp_receiver_start(receiver, onFrame, &first, server.url().c_str(), "", "", true);
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!first.seen && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(100us);
        // Teardown is untimed, and it also runs when no frame came within 10 s, so the receiver is
        // freed either way.
        state.PauseTiming();
        if (!first.seen) state.SkipWithError("no frame");
        mirn_rs::video::rtsp::rtsp_receiver_free(receiver);
        std::this_thread::sleep_for(200ms);  // the server ends the session's media before the next start
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RtspStartToFirstFrame)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(Mirn::BenchUtil::iterations(30));

void BM_RtspsrcStartToFirstFrame(benchmark::State& state) {
    gst_init(nullptr, nullptr);
    Server server;
    // Zero latency and sync=false keep rtspsrc's jitter buffer and the sink's clock from delaying
    // the first frame, which would distort the comparison.
    const std::string description = "rtspsrc location=" + server.url() +
                                    " protocols=udp latency=0 ! rtph264depay ! appsink name=sink sync=false";
    for (auto _ : state) {
        GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
        GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        // Returns null on timeout or end of stream; otherwise the caller owns the sample and must
        // release it.
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND);
        state.PauseTiming();
        if (sample == nullptr) state.SkipWithError("no frame");
        else gst_sample_unref(sample);
        // A pipeline must be in the NULL state before its last reference goes. The sink is
        // released separately because gst_bin_get_by_name returned a reference of its own.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(sink);
        gst_object_unref(pipeline);
        std::this_thread::sleep_for(200ms);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RtspsrcStartToFirstFrame)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(Mirn::BenchUtil::iterations(30));

}  // namespace

BENCHMARK_MAIN();
