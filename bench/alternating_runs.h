#pragma once
// Timing one piece of code against its anchor in the same run: each round times both, their order
// flipping every round, so both see the same machine load; medians of wall and thread CPU time,
// and their ratios, go to the benchmark's counters.

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace Mirn::Bench {

struct Clocks {
    double wall = 0.0;  // seconds
    double cpu = 0.0;   // seconds of the CPU clock asked for: this thread's, or the whole process's
    static Clocks now(clockid_t cpuClock = CLOCK_THREAD_CPUTIME_ID) {
        timespec cpu{};
        ::clock_gettime(cpuClock, &cpu);
        return {std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(),
                static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) * 1e-9};
    }
};

inline double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::nth_element(values.begin(), values.begin() + static_cast<ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// The wall and CPU times (seconds) of one side of an alternating comparison.
struct Samples {
    std::vector<double> wall, cpu;
    void add(double w, double c) {
        wall.push_back(w);
        cpu.push_back(c);
    }
};

// Both sides' medians in ms as <name>_wall_ms and <name>_cpu_ms, and ratio_wall and ratio_cpu:
// the first side's median over the second's.
inline void report_medians(benchmark::State& state, const char* firstName, const Samples& first, const char* secondName,
                    const Samples& second) {
    for (const char* clock : {"wall", "cpu"}) {
        const bool wall = clock[0] == 'w';
        const double a = median(wall ? first.wall : first.cpu), b = median(wall ? second.wall : second.cpu);
        state.counters[std::string(firstName) + "_" + clock + "_ms"] = a * 1e3;
        state.counters[std::string(secondName) + "_" + clock + "_ms"] = b * 1e3;
        state.counters[std::string("ratio_") + clock] = b > 0 ? a / b : 0.0;
    }
}

// Every iteration of the benchmark loop times `product` and `anchor` once each, the one that goes
// first flipping each round. False as soon as the product returns false (the loop is left).
// `cpuClock`: this thread's CPU time by default; CLOCK_PROCESS_CPUTIME_ID also counts the work
// either side leaves to other threads of the process.
template <class Product, class Anchor>
bool run_alternately(benchmark::State& state, Product&& product, Anchor&& anchor, Samples& productTimes,
                     Samples& anchorTimes, clockid_t cpuClock = CLOCK_THREAD_CPUTIME_ID) {
    bool flip = false;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool runProduct = (turn == 0) == flip;
            const Clocks start = Clocks::now(cpuClock);
            if (runProduct) {
                if (!product()) return false;
            } else {
                anchor();
            }
            const Clocks end = Clocks::now(cpuClock);
            (runProduct ? productTimes : anchorTimes).add(end.wall - start.wall, end.cpu - start.cpu);
        }
        flip = !flip;
    }
    return true;
}

// Seconds of CPU the whole process (all its threads) has used.
inline double process_cpu_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

}  // namespace Mirn::Bench
