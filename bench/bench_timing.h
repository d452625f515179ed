#pragma once
// Timing for benchmarks that compare the product with an anchor in one run: each side's steps
// are timed one by one, alternating, in wall time and in CPU time of the whole process (every
// thread, llvmpipe's rasteriser threads included, which do a GPU's work here), and reported as
// medians, which a shared machine's stalls move least.

#include <time.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace Mirn::BenchUtil {

inline double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 == 1 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

// Wall and process-CPU seconds of each timed step.
struct StepTimes {
    std::vector<double> wall, cpu;

    template <typename Step>
    void time(Step&& step) {
        const auto w0 = std::chrono::steady_clock::now();
        const double c0 = process_cpu_seconds();
        step();
        cpu.push_back(process_cpu_seconds() - c0);
        wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count());
    }
    double wallMs() const { return 1e3 * median(wall); }
    double cpuMs() const { return 1e3 * median(cpu); }
};

inline double ratio(double a, double b) { return b > 0.0 ? a / b : 0.0; }

}  // namespace Mirn::BenchUtil
