// Software auto exposure on a 1920 x 1080 8-bit raw frame (full-frame region, average mode):
//  - Estimate/skip0: one estimate with every row sampled, against a plain 256-bin histogram of
//    the same bytes timed in the same loop (counter ratio_vs_histogram, goal <= 1.5);
//  - Estimate/adapted: estimates of frames arriving every 2.5 ms, where the row step adapts so that
//    about 2.2 ms stay free between frames (counters skip_rows and per-estimate time).
// Run: build/bench/mirn_bench_exposure

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "bench_start.h"
#include "generated_settings/panorama_video_settings.h"
#include "modules/video_capture/exposure_algo.h"
#include "types/frame/frame.h"
#include "utils/chrono.h"

namespace Mirn {
namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

std::vector<uint8_t> pattern_frame() {
    std::vector<uint8_t> bytes(static_cast<size_t>(kWidth) * kHeight);
    uint32_t state = 12345;
    for (uint8_t& b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

Frame raw_frame(std::vector<uint8_t>& bytes) {
    const int32_t sizes[3] = {static_cast<int32_t>(bytes.size()), 0, 0};
    const int32_t strides[3] = {kWidth, 0, 0};
    uint8_t* const planes[3] = {bytes.data(), nullptr, nullptr};
    return frame_new_from_external_data(VideoCaptureFormat::raw, kWidth, kHeight, sizes, strides, planes);
}

Config::ExposureAlgoSettings average_settings() {
    Config::ExposureAlgoSettings settings;
    settings.mode = Config::ExposureAlgoMode::average;
    return settings;
}

// The anchor: every byte counted into 256 bins, nothing else.
__attribute__((noinline)) void plain_histogram(const std::vector<uint8_t>& bytes, uint32_t counts[256]) {
    for (uint8_t b : bytes) ++counts[b];
}

void BM_EstimateSkip0(benchmark::State& state) {
    std::vector<uint8_t> bytes = pattern_frame();
    const Frame frame = raw_frame(bytes);
    // A clock that always shows a 2.1 ms gap between estimates, so the row step stays 0: each
    // estimate reads it at its start (2.1 ms after the previous end; 7.1 ms after creation, the
    // first processing time counting as 5 ms) and at its end (5 ms later).
    double now = 0.0;
    int64_t calls = 0;
    ExposureAlgo algo = ExposureAlgo::New::create(average_settings(), [&now, &calls] {
        const int64_t n = calls++;
        if (n == 0) return now;
        return now += n == 1 ? 0.0071 : (n % 2 == 1 ? 0.0021 : 0.005);
    });
    ExposureAlgoThreadedApi* api = algo.threadedApi();
    double plainSeconds = 0.0;
    double estimateSeconds = 0.0;
    uint32_t counts[256];
    for (auto _ : state) {
        std::fill(counts, counts + 256, 0u);
        const auto a = std::chrono::steady_clock::now();
        plain_histogram(bytes, counts);
        benchmark::DoNotOptimize(counts);
        const auto b = std::chrono::steady_clock::now();
        const ExposureEstimate estimate = api->estimate(frame);
        benchmark::DoNotOptimize(estimate);
        const auto c = std::chrono::steady_clock::now();
        plainSeconds += std::chrono::duration<double>(b - a).count();
        estimateSeconds += std::chrono::duration<double>(c - b).count();
        state.SetIterationTime(std::chrono::duration<double>(c - b).count());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["plain_histogram_us"] = plainSeconds / n * 1e6;
    state.counters["estimate_us"] = estimateSeconds / n * 1e6;
    state.counters["ratio_vs_histogram"] = estimateSeconds / plainSeconds;
    state.counters["skip_rows"] = algo.state().skipRows;
}
BENCHMARK(BM_EstimateSkip0)->Name("Estimate/skip0")->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_EstimateAdapted(benchmark::State& state) {
    std::vector<uint8_t> bytes = pattern_frame();
    const Frame frame = raw_frame(bytes);
    ExposureAlgo algo = ExposureAlgo::New::create(average_settings());
    ExposureAlgoThreadedApi* api = algo.threadedApi();
    constexpr double kFrameInterval = 0.0025;
    double nextFrame = time_now_s();
    // Let the row step settle before timing.
    for (int i = 0; i < 200; ++i) {
        while (time_now_s() < nextFrame) std::this_thread::yield();
        nextFrame += kFrameInterval;
        benchmark::DoNotOptimize(api->estimate(frame));
    }
    for (auto _ : state) {
        while (time_now_s() < nextFrame) std::this_thread::yield();
        nextFrame = std::max(nextFrame + kFrameInterval, time_now_s());
        const double start = time_now_s();
        benchmark::DoNotOptimize(api->estimate(frame));
        state.SetIterationTime(time_now_s() - start);
    }
    state.counters["skip_rows"] = algo.state().skipRows;
}
BENCHMARK(BM_EstimateAdapted)->Name("Estimate/adapted")->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(Mirn::BenchUtil::iterations(500));

}  // namespace
}  // namespace Mirn

BENCHMARK_MAIN();
