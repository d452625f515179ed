// GVSP reception at line rate on loopback: 1080p mono8 frames sent as fast as the sender can, in
// datagrams of 1400 and 8968 bytes. BM_GigEReceive runs the program's path (threaded UDP port with
// its recvmmsg batches, the stream callback assembling frames, the capture thread handing them
// over); BM_PlainRecvmmsg is the yardstick: a bare recvmmsg loop on a socket with the same 8 MiB
// buffer that only counts datagrams and whole frames. Both report datagrams/s and whole frames/s;
// the goal is the program's path at 0.7 or more of the plain loop in the same run.
//
// BM_GigEHandOver times what the capture thread does per completed 1080p mono8 frame to hand it to
// the image transfer (wrap, frame cache push when one records, copy into the transfer's buffer,
// submit); BM_PlainMemcpy copies the same bytes with memcpy. Goal: hand-over at most 1.3x memcpy.
// BM_GigESimCamera60fps streams from the simulated camera (a child process, real GVCP control
// channel, real GVSP on loopback) 1080p mono8 at 60 fps for a fixed number of frames and counts
// the frames handed to the transfer; goal: frames_lost 0.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <map>
#include <thread>

#include "modules/video_capture/gige/gige_test_support.h"
#include "modules/video_capture/gig_e_stream.h"
#include "network/threaded_udp_interface.h"
#include "support/test_support.h"
#include "utils/ipv4.h"

namespace {

using namespace Mirn;
constexpr int kW = 1920, kH = 1080;
constexpr int kBuffer = 8 << 20;
constexpr double kSeconds = 1.0;

// Sends frames (leader, payloads, trailer) to 127.0.0.1:port until stopped.
class Sender {
public:
    Sender(int port, int packetSize) : port_(port), payload_(packetSize - 28 - 8) {
        thread_ = std::thread([this] { run(); });
    }
    ~Sender() {
        stop_ = true;
        thread_.join();
    }
    int packetsPerFrame() const { return (kW * kH + payload_ - 1) / payload_; }

private:
    void run() {
        const int s = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(port_));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::vector<uint8_t> d(size_t(8 + std::max(payload_, 36)), 0x5A);
        uint16_t block = 1;
        while (!stop_) {
            auto header = [&](int format, uint32_t id) {
                d[0] = d[1] = 0;
                d[2] = uint8_t(block >> 8), d[3] = uint8_t(block), d[4] = uint8_t(format);
                d[5] = uint8_t(id >> 16), d[6] = uint8_t(id >> 8), d[7] = uint8_t(id);
            };
            header(1, 0);
            d[10] = 0, d[11] = 1;
            d[24] = 0, d[25] = 0, d[26] = kW >> 8, d[27] = kW & 0xFF;
            d[28] = 0, d[29] = 0, d[30] = kH >> 8, d[31] = kH & 0xFF;
            sendto(s, d.data(), 44, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            const int packets = packetsPerFrame();
            for (int id = 1; id <= packets && !stop_; ++id) {
                header(3, uint32_t(id));
                const int n = std::min(payload_, kW * kH - (id - 1) * payload_);
                sendto(s, d.data(), size_t(8 + n), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            }
            header(2, uint32_t(packets + 1));
            d[10] = 0, d[11] = 1;
            sendto(s, d.data(), 16, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            block = uint16_t(block + 1 == 0 ? 1 : block + 1);
        }
        close(s);
    }
    int port_;
    int payload_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Counting {
    GigEStreamReceiveState* state;
    std::atomic<int64_t> datagrams{0};
    static bool callback(void* user, const uint8_t* data, int32_t size, const char* from, int32_t port) {
        auto* self = static_cast<Counting*>(user);
        self->datagrams.fetch_add(1, std::memory_order_relaxed);
        return gig_e_stream_callback(self->state, data, size, from, port);
    }
};

void BM_GigEReceive(benchmark::State& st) {
    const int packetSize = int(st.range(0));
    auto log = std::make_shared<TestUtil::FrameLog>();
    TestUtil::GigETestCapture capture(VideoCaptureFormat::mono8, kW, kH, log);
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
    int64_t datagrams = 0, frames = 0;
    double seconds = 0.0;
    {
        Sender sender(local, packetSize);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        for (auto _ : st) {
            const int64_t d0 = counting.datagrams.load();
            const size_t f0 = log->frameCount();
            const auto start = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            datagrams += counting.datagrams.load() - d0;
            frames += int64_t(log->frameCount() - f0);
            log->clear();
        }
    }
    udp_close_port(port);
    running = false;
    thread.join();
    st.counters["datagrams_per_s"] = double(datagrams) / seconds;
    st.counters["whole_frames_per_s"] = double(frames) / seconds;
}

void BM_PlainRecvmmsg(benchmark::State& st) {
    const int packetSize = int(st.range(0));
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
    int packetsPerFrame = 0;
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
    int64_t totalDatagrams = 0, totalFrames = 0;
    double seconds = 0.0;
    {
        Sender sender(ntohs(local.sin_port), packetSize);
        packetsPerFrame = sender.packetsPerFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        for (auto _ : st) {
            const int64_t d0 = datagrams.load(), f0 = frames.load();
            const auto start = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            totalDatagrams += datagrams.load() - d0;
            totalFrames += frames.load() - f0;
        }
    }
    stop = true;
    receiver.join();
    close(s);
    st.counters["datagrams_per_s"] = double(totalDatagrams) / seconds;
    st.counters["whole_frames_per_s"] = double(totalFrames) / seconds;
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
BENCHMARK(BM_GigESimCamera60fps)->Arg(1400)->Arg(8968)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainRecvmmsg)->Arg(1400)->Arg(8968)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GigEReceive)->Arg(1400)->Arg(8968)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
