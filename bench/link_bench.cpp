// Peer-link receive path: LLTP datagrams from a bare UDP socket on 127.0.0.1 through a network
// manager's responder link (receive thread -> LLTP queue) and the depayloader ("LLTP Receiver",
// "LLTP Depay") until every frame is handed over, at most about 200 datagrams in flight. Reports
// datagrams per second, and the CPU the
// receiving side spends on one 40 Mbit/s stream (20,000-byte frames at 250 per second), the
// sending thread's own CPU time left out. Run it on one core for the one-core figures:
//
//   taskset -c 2 build/bench/mirn_bench_link --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

#include "bench_start.h"
#include "transport/lltp_depay_wrapper.h"
#include "transport/lltp_sender.h"
#include "transport/network_manager.h"
#include "transport/raw_udp.h"
#include "transport/recording_link.h"

namespace {

using namespace Mirn;
using namespace Mirn::Transport;
using namespace std::chrono_literals;

constexpr size_t kFrameBytes = 20000;

// The LLTP datagrams of `frames` frames as a streamer's sender cuts them (1400-byte packets).
std::vector<SharedBytes> lltp_datagrams(int frames) {
    auto link = std::make_shared<TestSupport::RecordingLink>();
    LltpLinkTable table;
    table.links.push_back(link);
    auto sender = LltpSender::New::create();
    Config::StreamerBandwidthControlSettings settings;
    settings.use_fec = false;
    for (int f = 0; f < frames; ++f) {
        LltpSender::Frame frame;
        frame.bytes = std::make_shared<std::vector<uint8_t>>(kFrameBytes, static_cast<uint8_t>(f));
        const size_t before = link->sent().size();
        sender->sendFrame(table, frame, settings);
        // One frame at a time (the sender refuses a frame while its workers are busy): wait
        // until this frame's packets have stopped coming.
        size_t last = before;
        for (int stable = 0, i = 0; stable < 5 && i < 5000; ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            const size_t n = link->sent().size();
            stable = n > before && n == last ? stable + 1 : 0;
            last = n;
        }
    }
    return link->sent();
}

double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A station: a manager with one responder link and the depayloader on its LLTP queue.
struct Station {
    explicit Station(uint16_t port) {
        manager = NetworkManager::New::create({});
        Config::LinkSettings link;
        link.mode = Config::LinkMode::receiver;
        link.receive_port = port;
        link.bind_ip = "127.0.0.1";
        link.p2p_settings.enable = false;
        manager->addLink(link);
        while (manager->linkCount() == 0) std::this_thread::sleep_for(1ms);
        LltpDepayWrapper::Config config;
        config.lltpQueue = manager->lltpQueue();
        config.settings.max_invalid_packets_in_a_row = 100;
        config.onFrame = [this](std::span<const uint8_t>, uint16_t, bool) { frames.fetch_add(1); };
        config.onStats = [](const LltpDepayWrapper::StatsCall&) {};
        config.onReset = [] {};
        config.acceptSender = [m = manager.get()](const SocketAddress& s) { return m->isPeer(s); };
        depay = LltpDepayWrapper::New::create(std::move(config));
    }
    ~Station() {
        depay.reset();
        manager.reset();
    }
    bool waitFor(int count) const {
        for (int i = 0; i < 5000 && frames.load() < count; ++i) std::this_thread::sleep_for(1ms);
        return frames.load() >= count;
    }
    std::unique_ptr<NetworkManager> manager;
    std::unique_ptr<LltpDepayWrapper> depay;
    std::atomic<int> frames{0};
};

void BM_LinkReceiveToDepayloader(benchmark::State& state) {
    const int frames = 100;
    const auto datagrams = lltp_datagrams(frames);
    uint64_t sent = 0, handed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TestSupport::RawUdp streamer;
        const uint16_t port = TestSupport::RawUdp::freePort();
        auto station = std::make_unique<Station>(port);
        const SocketAddress to = SocketAddress::ipv4(0x7F000001, port);
        state.ResumeTiming();
        // At most about 200 datagrams in flight: the link's LLTP queue holds 256, and a burst
        // larger than that is dropped there by design rather than measured.
        const size_t perFrame = datagrams.size() / frames;
        for (int f = 0; f < frames; ++f) {
            while ((f - station->frames.load()) * static_cast<int>(perFrame) > 200) std::this_thread::yield();
            for (size_t i = 0; i < perFrame; ++i) streamer.send(to, *datagrams[f * perFrame + i]);
        }
        station->waitFor(frames);
        state.PauseTiming();
        sent += datagrams.size();
        handed += static_cast<uint64_t>(station->frames.load());
        station.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(sent));
    state.counters["frames_handed_share"] = static_cast<double>(handed) / (static_cast<double>(state.iterations()) * frames);
}
BENCHMARK(BM_LinkReceiveToDepayloader)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CpuPer40MbitStream(benchmark::State& state) {
    const int frames = 250;  // one second of a 40 Mbit/s stream
    const auto datagrams = lltp_datagrams(frames);
    const size_t perFrame = datagrams.size() / frames;
    double cpuPercent = 0;
    int handed = 0;
    for (auto _ : state) {
        TestSupport::RawUdp streamer;
        const uint16_t port = TestSupport::RawUdp::freePort();
        Station station(port);
        const SocketAddress to = SocketAddress::ipv4(0x7F000001, port);
        const double cpu0 = process_cpu_seconds(), own0 = thread_cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        for (int f = 0; f < frames; ++f) {
            std::this_thread::sleep_until(start + f * 4ms);
            for (size_t i = 0; i < perFrame; ++i) streamer.send(to, *datagrams[f * perFrame + i]);
        }
        station.waitFor(frames);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double receiving = (process_cpu_seconds() - cpu0) - (thread_cpu_seconds() - own0);
        cpuPercent = 100.0 * receiving / wall;
        handed = station.frames.load();
    }
    state.counters["receive_cpu_percent_of_one_core"] = cpuPercent;
    state.counters["frames_handed"] = handed;
}
BENCHMARK(BM_CpuPer40MbitStream)->Unit(benchmark::kMillisecond)->Iterations(Mirn::BenchUtil::iterations(3))->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
