// GVSP reception at line rate on loopback: 1080p mono8 frames sent as fast as a second process
// can (sendmmsg batches), in datagrams of 1400 and 8968 bytes. BM_GigEReceiveVsRecvmmsg takes turns
// between the program's path (threaded UDP port with its recvmmsg batches, the stream callback
// assembling frames, the capture thread handing them over to the image transfer) and the yardstick,
// a bare recvmmsg loop on a socket with the same 8 MiB buffer that only counts datagrams and whole
// frames; one second each per round, the sender restarted for each. The benchmark pins itself: the
// sender gets the last core of the process's CPU set, both receivers the others (so run it on three
// cores, e.g. taskset -c 11,12,13, for two receiving cores). Counters: medians over the rounds of
// datagrams/s and whole frames/s of both, their ratios (goal 0.7 or more), and the receiving
// process's CPU time per datagram (µs).
//
// BM_GigEHandOver times what the capture thread does per completed 1080p mono8 frame to hand it to
// the image transfer (wrap, frame cache push when one records, copy into the transfer's buffer,
// submit); BM_PlainMemcpy copies the same bytes with memcpy. Goal: hand-over at most 1.3x memcpy.
// BM_GigESimCamera60fps streams from the simulated camera (a child process, real GVCP control
// channel, real GVSP on loopback) 1080p mono8 at 60 fps for a fixed number of frames and counts
// the frames handed to the transfer; goal: frames_lost 0.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "bench_start.h"
#include "alternating_runs.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "modules/video_capture/gige/gige_test_support.h"
#include "modules/video_capture/gig_e_stream.h"
#include "network/threaded_udp_interface.h"
#include "support/test_support.h"
#include "utils/ipv4.h"

using Mirn::Bench::median;
using Mirn::Bench::process_cpu_seconds;

extern char** environ;

namespace {

using namespace Mirn;
constexpr int kW = 1920, kH = 1080;
constexpr int kBuffer = 8 << 20;
constexpr double kSeconds = 1.0;

int packets_per_frame(int packetSize) {
    const int payload = packetSize - 28 - 8;
    return (kW * kH + payload - 1) / payload;
}

// The sender's side ("--send <port> <packet size> <cpu>"): frames (leader, payloads, trailer) to
// 127.0.0.1:port in batches of 32 datagrams until killed.
int run_sender(int port, int packetSize, int cpu) {
    if (cpu >= 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        sched_setaffinity(0, sizeof set, &set);
    }
    const int payload = packetSize - 28 - 8;
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return 1;
    constexpr int kBatch = 32;
    std::vector<std::vector<uint8_t>> d(kBatch, std::vector<uint8_t>(size_t(8 + std::max(payload, 36)), 0x5A));
    mmsghdr messages[kBatch];
    iovec vectors[kBatch];
    int queued = 0;
    const auto flush = [&] {
        for (int sent = 0; sent < queued;) {
            const int n = sendmmsg(s, messages + sent, unsigned(queued - sent), 0);
            if (n <= 0) break;
            sent += n;
        }
        queued = 0;
    };
    uint16_t block = 1;
    const int packets = packets_per_frame(packetSize);
    for (;;) {
        const auto datagram = [&](int format, uint32_t id, size_t size) -> std::vector<uint8_t>& {
            if (queued == kBatch) flush();
            std::vector<uint8_t>& b = d[size_t(queued)];
            b[0] = b[1] = 0;
            b[2] = uint8_t(block >> 8), b[3] = uint8_t(block), b[4] = uint8_t(format);
            b[5] = uint8_t(id >> 16), b[6] = uint8_t(id >> 8), b[7] = uint8_t(id);
            vectors[queued] = {b.data(), size};
            messages[queued] = {};
            messages[queued].msg_hdr.msg_iov = &vectors[queued];
            messages[queued].msg_hdr.msg_iovlen = 1;
            ++queued;
            return b;
        };
        std::vector<uint8_t>& leader = datagram(1, 0, 44);
        leader[10] = 0, leader[11] = 1;
        leader[24] = 0, leader[25] = 0, leader[26] = kW >> 8, leader[27] = kW & 0xFF;
        leader[28] = 0, leader[29] = 0, leader[30] = kH >> 8, leader[31] = kH & 0xFF;
        for (int id = 1; id <= packets; ++id) {
            const int n = std::min(payload, kW * kH - (id - 1) * payload);
            datagram(3, uint32_t(id), size_t(8 + n));
        }
        std::vector<uint8_t>& trailer = datagram(2, uint32_t(packets + 1), 16);
        trailer[10] = 0, trailer[11] = 1;
        block = uint16_t(block + 1 == 0 ? 1 : block + 1);
    }
}

// The CPUs of this process: the sender takes the last, the receivers the others.
struct Cores {
    std::vector<int> receive;
    int send = -1;
};

Cores bench_cores() {
    static const Cores cores = [] {
        Cores c;
        cpu_set_t set;
        CPU_ZERO(&set);
        sched_getaffinity(0, sizeof set, &set);
        std::vector<int> all;
        for (int i = 0; i < CPU_SETSIZE; ++i) {
            if (CPU_ISSET(i, &set)) all.push_back(i);
        }
        if (all.size() >= 2) {
            c.send = all.back();
            all.pop_back();
        }
        c.receive = all;
        // This thread and every thread it starts from now on (ports, capture thread, the
        // yardstick's loop) stay off the sender's core.
        cpu_set_t receive;
        CPU_ZERO(&receive);
        for (int i : c.receive) CPU_SET(i, &receive);
        sched_setaffinity(0, sizeof receive, &receive);
        return c;
    }();
    return cores;
}

// The sender as a child process for the lifetime of the record.
class SenderProcess {
public:
    SenderProcess(int port, int packetSize) {
        std::string self = "/proc/self/exe";
        std::vector<std::string> args{self, "--send", std::to_string(port), std::to_string(packetSize),
                                      std::to_string(bench_cores().send)};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    }
    ~SenderProcess() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    bool ok() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};


// One measured stretch of a receiver: rates, and the receiving process's CPU per datagram.
struct Rates {
    double datagrams = 0.0, frames = 0.0, cpuPerDatagram = 0.0;
};

// Sends to `port` from the child, lets the receiver settle, then counts for kSeconds.
template <typename Datagrams, typename Frames>
Rates measure(int port, int packetSize, Datagrams datagrams, Frames frames) {
    SenderProcess sender(port, packetSize);
    if (!sender.ok()) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int64_t d0 = datagrams(), f0 = frames();
    const double cpu0 = process_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
    const int64_t d1 = datagrams(), f1 = frames();
    const double cpu = process_cpu_seconds() - cpu0;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Rates r;
    r.datagrams = double(d1 - d0) / seconds;
    r.frames = double(f1 - f0) / seconds;
    r.cpuPerDatagram = d1 > d0 ? cpu / double(d1 - d0) : 0.0;
    return r;
}

struct Counting {
    GigEStreamReceiveState* state;
    std::atomic<int64_t> datagrams{0};
    static bool callback(void* user, const uint8_t* data, int32_t size, const char* from, int32_t port) {
        auto* self = static_cast<Counting*>(user);
        self->datagrams.fetch_add(1, std::memory_order_relaxed);
        return gig_e_stream_callback(self->state, data, size, from, port);
    }
};

// The program's path for one stretch.
Rates receive_with_the_program(int packetSize) {
    auto log = std::make_shared<TestUtil::FrameLog>();
    TestUtil::GigETestCapture capture(VideoCaptureFormat::mono8, kW, kH, log);
    static_cast<TestUtil::RecordingTransfer*>(capture.imageTransferThreadedApi())->keepBytes = false;
    GigEStreamShared shared;
    shared.pixelFormat = int32_t(VideoCaptureFormat::mono8);
    shared.completionSettings.lock()->acceptableIssueRatio = 1.0f;  // whole frames only
    GigEStreamReceiveState state(&shared);
    state.cameraAddress = "127.0.0.1";
    GigECaptureThreadData threadData;
    threadData.shared = &shared;
    threadData.pixelFormat = int32_t(VideoCaptureFormat::mono8);
    *threadData.formatChangeRequest.lock() = {false, kW, kH};
    std::atomic<bool> running{true};
    std::thread thread(gig_e_capture_thread_func, std::ref(running), std::string("127.0.0.1"), std::ref(threadData),
                       std::ref(capture));
    Counting counting{&state};
    UdpPort* port = nullptr;
    UdpPortOptions options;
    options.receiveBufferSize = kBuffer;
    options.receiveTimeoutMs = 10;
    udp_open_port(&port, 0, &Counting::callback, &counting, parse_ipv4("127.0.0.1"), options);
    int32_t local = 0;
    udp_get_socket_info(port, &local, nullptr);
    // Without the bytes, the log of a stretch's frames stays small.
    const Rates rates = measure(
        local, packetSize, [&] { return counting.datagrams.load(); }, [&] { return int64_t(log->frameCount()); });
    udp_close_port(port);
    running = false;
    thread.join();
    return rates;
}

// The yardstick for one stretch.
Rates receive_with_recvmmsg(int packetSize) {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    int size = kBuffer;
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    timeval timeout{0, 10000};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local);
    socklen_t length = sizeof local;
    getsockname(s, reinterpret_cast<sockaddr*>(&local), &length);
    std::atomic<bool> stop{false};
    std::atomic<int64_t> datagrams{0}, frames{0};
    const int packetsPerFrame = packets_per_frame(packetSize);
    std::thread receiver([&] {
        constexpr int kBatch = 32;
        std::vector<uint8_t> buffer(size_t(10000) * kBatch);
        mmsghdr messages[kBatch];
        iovec vectors[kBatch];
        std::map<uint16_t, int> perBlock;
        while (!stop) {
            for (int i = 0; i < kBatch; ++i) {
                vectors[i] = {buffer.data() + i * 10000, 10000};
                messages[i] = {};
                messages[i].msg_hdr.msg_iov = &vectors[i];
                messages[i].msg_hdr.msg_iovlen = 1;
            }
            const int n = recvmmsg(s, messages, kBatch, MSG_WAITFORONE, nullptr);
            for (int i = 0; i < n; ++i) {
                datagrams.fetch_add(1, std::memory_order_relaxed);
                const uint8_t* d = buffer.data() + i * 10000;
                if ((d[4] & 0x7F) != 3) continue;
                const uint16_t block = uint16_t(d[2] << 8 | d[3]);
                if (++perBlock[block] == packetsPerFrame) {
                    frames.fetch_add(1, std::memory_order_relaxed);
                    perBlock.erase(block);
                }
                if (perBlock.size() > 64) perBlock.erase(perBlock.begin());
            }
        }
    });
    const Rates rates =
        measure(ntohs(local.sin_port), packetSize, [&] { return datagrams.load(); }, [&] { return frames.load(); });
    stop = true;
    receiver.join();
    close(s);
    return rates;
}


void BM_GigEReceiveVsRecvmmsg(benchmark::State& st) {
    const int packetSize = int(st.range(0));
    if (bench_cores().send < 0) return st.SkipWithError("needs two CPUs or more (one sends)");
    std::vector<double> ours[3], plain[3], datagramRatio, frameRatio;
    int round = 0;
    for (auto _ : st) {
        // The order changes every round, so neither always runs on a machine just warmed or cooled.
        Rates a, b;
        if (round++ % 2 == 0) {
            a = receive_with_recvmmsg(packetSize);
            b = receive_with_the_program(packetSize);
        } else {
            b = receive_with_the_program(packetSize);
            a = receive_with_recvmmsg(packetSize);
        }
        plain[0].push_back(a.datagrams), plain[1].push_back(a.frames), plain[2].push_back(a.cpuPerDatagram);
        ours[0].push_back(b.datagrams), ours[1].push_back(b.frames), ours[2].push_back(b.cpuPerDatagram);
        datagramRatio.push_back(a.datagrams > 0 ? b.datagrams / a.datagrams : 0.0);
        frameRatio.push_back(a.frames > 0 ? b.frames / a.frames : 0.0);
    }
    st.counters["datagrams_per_s"] = median(ours[0]);
    st.counters["frames_per_s"] = median(ours[1]);
    st.counters["cpu_us_per_datagram"] = 1e6 * median(ours[2]);
    st.counters["plain_datagrams_per_s"] = median(plain[0]);
    st.counters["plain_frames_per_s"] = median(plain[1]);
    st.counters["plain_cpu_us_per_datagram"] = 1e6 * median(plain[2]);
    st.counters["ratio_datagrams"] = median(datagramRatio);
    st.counters["ratio_frames"] = median(frameRatio);
}

// The receive buffer of a completed frame, as the stream callback leaves it for the capture thread.
GigEFrameBuffer completed_frame() {
    GigEFrameBuffer buffer;
    buffer.bytes.resize(size_t(kW) * kH);
    for (size_t i = 0; i < buffer.bytes.size(); ++i) buffer.bytes[i] = uint8_t(i * 7);
    buffer.payloadSize = 8960;
    return buffer;
}

void BM_GigEHandOver(benchmark::State& st) {
    auto log = std::make_shared<TestUtil::FrameLog>();
    TestUtil::GigETestCapture capture(VideoCaptureFormat::mono8, kW, kH, log);
    static_cast<TestUtil::RecordingTransfer*>(capture.imageTransferThreadedApi())->keepBytes = false;
    GigEFrameBuffer buffer = completed_frame();
    int64_t frames = 0;
    for (auto _ : st) {
        if (!gig_e_hand_over_frame(capture, VideoCaptureFormat::mono8, kW, kH, buffer)) {
            st.SkipWithError("hand-over failed");
            break;
        }
        if (++frames % 1024 == 0) log->clear();
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * kW * kH);
}

void BM_PlainMemcpy(benchmark::State& st) {
    GigEFrameBuffer buffer = completed_frame();
    std::vector<uint8_t> target(buffer.bytes.size());
    for (auto _ : st) {
        std::memcpy(target.data(), buffer.bytes.data(), buffer.bytes.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * kW * kH);
}

void BM_GigESimCamera60fps(benchmark::State& st) {
    const int packetSize = int(st.range(0));
    constexpr int kFrames = 240;  // 4 s at 60 fps
    const std::string address = "127.0.0.40";
    const std::string xml = TestUtil::make_temp_dir("gige_bench") + "/sim_camera.xml";
    TestUtil::write_text(xml, TestUtil::sim_description());
    int64_t sent = 0, received = 0, incomplete = 0, dropped = 0;
    double seconds = 0.0;
    for (auto _ : st) {
        TestUtil::ReadyProcess sim({GIGE_SIM_CAMERA, "--bind", address, "--xml", xml, "--width", std::to_string(kW),
                                    "--height", std::to_string(kH), "--fps", "60", "--frames", std::to_string(kFrames)},
                                   true);
        TestUtil::StreamSink sink(address, kW, kH);
        static_cast<TestUtil::RecordingTransfer*>(sink.capture.imageTransferThreadedApi())->keepBytes = false;
        TestUtil::Driver driver(address);
        driver.streamPort = sink.localPort;
        driver.settings.stream_packet_size = packetSize;
        if (!driver.runUntil([&] { return driver.channel.state() == GigECommandChannel::ChannelState::Streaming; }, 10.0)) {
            st.SkipWithError("the channel did not reach Streaming");
            break;
        }
        // At 60 fps every frame is sent within kFrames / 60 s; the wait allows a sender that runs
        // late twice that, so that frames_lost counts frames lost, not frames not yet sent.
        driver.runUntil([&] { return sink.log->frameCount() >= size_t(kFrames); }, kFrames / 30.0 + 1.0);
        const auto frames = sink.log->frames();
        if (frames.size() > 1) seconds += frames.back().submitTime - frames.front().submitTime;
        sent += kFrames;
        received += int64_t(frames.size());
        const auto stats = sink.shared.stats.lock();
        incomplete += stats->incomplete;
        dropped += stats->dropped;
    }
    st.counters["frames_sent"] = double(sent);
    st.counters["frames_received"] = double(received);
    st.counters["frames_lost"] = double(sent - received);
    st.counters["frames_incomplete"] = double(incomplete);
    st.counters["frames_dropped"] = double(dropped);
    st.counters["received_fps"] = seconds > 0.0 ? double(received - 1) / seconds : 0.0;  // first to last
}

BENCHMARK(BM_PlainMemcpy)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_GigEHandOver)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_GigESimCamera60fps)->Arg(1400)->Arg(8968)->Iterations(Mirn::BenchUtil::iterations(1))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GigEReceiveVsRecvmmsg)->Arg(1400)->Arg(8968)->Iterations(Mirn::BenchUtil::iterations(5))->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--send") == 0) {
        return run_sender(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    }
    bench_cores();  // pins this process before any thread starts
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
