#include "mirn_rs_utils/time.h"

#include <time.h>

#include <mutex>

namespace mirn_rs_utils::time {
namespace {

int64_t read_counter_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

Interval interval_between(int64_t from_ns, int64_t to_ns) {
    // Saturates: a reading taken before the origin (the first call) counts as zero.
    uint64_t ns = to_ns > from_ns ? static_cast<uint64_t>(to_ns - from_ns) : 0;
    return Interval{ns / 1000000000, static_cast<uint32_t>(ns % 1000000000)};
}

Interval since_origin() {
    static std::once_flag once;
    static int64_t origin_ns = 0;
    int64_t reading = read_counter_ns();
    std::call_once(once, [] { origin_ns = read_counter_ns(); });
    return interval_between(origin_ns, reading);
}

}  // namespace

Instant Instant::now() { return Instant{read_counter_ns()}; }

uint64_t now_ns() { return since_origin().totalNs(); }

double now_seconds() {
    Interval elapsed = since_origin();
    return static_cast<double>(elapsed.seconds) + static_cast<double>(elapsed.nanoseconds) / 1e9;
}

Interval take_elapsed(Instant& stored) {
    int64_t reading = read_counter_ns();
    Interval elapsed = interval_between(stored.counterNs, reading);
    stored.counterNs = reading;
    return elapsed;
}

}  // namespace mirn_rs_utils::time
