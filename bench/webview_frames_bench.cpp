// webview_child's frame write at 1920 x 1080: one painted BGRA page into the shared frame set
// (the station's own objects in POSIX shared memory, opened by the child's bridge), converted to
// RGBA, rows flipped, under the image's robust mutex, with the counter advanced; against a
// memcpy of the same 8,294,400 bytes from the same page into one of two shared-memory objects of
// the same size, taken in turn as the write takes the two images (what any copy into the images
// must at least do). Goal: at most 1.5 x the memcpy.
// Both alternate in one run (their order flipping each round) on one pinned core; the counters
// are the medians of wall and thread CPU time and their ratios (write / memcpy).
// Run: build/bench/mirn_bench_webview_frames [--benchmark_repetitions=3]

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "bench_start.h"
#include "plugins/webview/child_process/bridge.h"
#include "plugins/webview/plugin/host_frame_set.h"

namespace {

using namespace Mirn::Webview;

constexpr int32_t kWidth = 1920, kHeight = 1080;
constexpr size_t kBytes = size_t{kWidth} * kHeight * 4;

struct Clocks {
    double wall = 0.0, cpu = 0.0;  // seconds
    static Clocks now() {
        timespec cpu{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        return {std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(),
                static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) * 1e-9};
    }
};

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// A shared-memory object of `size` bytes, mapped and touched once (no first-write faults later).
struct Target {
    explicit Target(size_t size) : size(size) {
        static int serial = 0;
        const std::string name = "/mirn_bench_webview_" + std::to_string(getpid()) + "_" + std::to_string(serial++);
        const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        shm_unlink(name.c_str());
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) return;
        void* a = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        if (a == MAP_FAILED) return;
        data = static_cast<uint8_t*>(a);
        std::memset(data, 0, size);
    }
    ~Target() {
        if (data != nullptr) munmap(data, size);
    }
    uint8_t* data = nullptr;
    size_t size;
};

void pin_to_one_core() {
    cpu_set_t mine;
    CPU_ZERO(&mine);
    CPU_SET(sched_getcpu(), &mine);
    sched_setaffinity(0, sizeof mine, &mine);
}

void BM_WriteFrameAgainstMemcpy1080p(benchmark::State& state) {
    pin_to_one_core();
    std::string error;
    std::unique_ptr<HostFrameSet> frames = HostFrameSet::New::create(kWidth, kHeight, &error);
    if (!frames) return state.SkipWithError(error.c_str());
    Bridge bridge;
    bridge.applySetup(frames->setup());
    std::vector<uint8_t> page(kBytes);
    for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i * 13 + (i >> 11));
    Target targets[2] = {Target(kBytes), Target(kBytes)};
    if (targets[0].data == nullptr || targets[1].data == nullptr) return state.SkipWithError("no shared memory for the memcpy");
    int next = 0;

    auto product = [&] {
        bridge.grantFrame();
        bridge.writeFrame(kWidth, kHeight, page.data());
        benchmark::ClobberMemory();
    };
    auto anchor = [&] {
        uint8_t* to = targets[next].data;
        next = 1 - next;
        std::memcpy(to, page.data(), kBytes);
        benchmark::DoNotOptimize(to);
        benchmark::ClobberMemory();
    };
    // Both images written once (their pages faulted in) before the rounds.
    product();
    product();
    anchor();
    anchor();
    if (frames->counter() != 2) return state.SkipWithError("the frames were not written");

    std::vector<double> writeWall, writeCpu, copyWall, copyCpu;
    bool flip = false;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool write = (turn == 0) == flip;
            const Clocks start = Clocks::now();
            write ? product() : anchor();
            const Clocks end = Clocks::now();
            (write ? writeWall : copyWall).push_back(end.wall - start.wall);
            (write ? writeCpu : copyCpu).push_back(end.cpu - start.cpu);
        }
        flip = !flip;
    }
    const double ww = median(writeWall), wc = median(writeCpu), cw = median(copyWall), cc = median(copyCpu);
    state.counters["write_wall_ms"] = ww * 1e3;
    state.counters["write_cpu_ms"] = wc * 1e3;
    state.counters["memcpy_wall_ms"] = cw * 1e3;
    state.counters["memcpy_cpu_ms"] = cc * 1e3;
    state.counters["ratio_wall"] = cw > 0 ? ww / cw : 0;
    state.counters["ratio_cpu"] = cc > 0 ? wc / cc : 0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * kBytes));
}
BENCHMARK(BM_WriteFrameAgainstMemcpy1080p)->Unit(benchmark::kMillisecond)->Iterations(Mirn::BenchUtil::iterations(301));

}  // namespace

BENCHMARK_MAIN();
