#pragma once
// The one monotonic clock of the boundary modules (links, LLTP, peer-to-peer set-up) and,
// through the time bridge, of the engine: time since a process-wide origin taken at the first
// query. Any thread; the origin is set exactly once.

#include <cstdint>

namespace mirn_rs_utils::time {

// A span: whole seconds and nanoseconds below 10^9.
struct Interval {
    uint64_t seconds = 0;
    uint32_t nanoseconds = 0;
    uint64_t totalNs() const { return seconds * 1000000000ull + nanoseconds; }
};

// One reading of the monotonic counter, kept by its owner to measure the next interval.
struct Instant {
    int64_t counterNs = 0;
    static Instant now();
};

// Nanoseconds from the origin; the very first call of the process returns 0.
uint64_t now_ns();
// Seconds from the origin (whole seconds + nanoseconds / 10^9).
double now_seconds();

// The interval from *stored to now (never negative); *stored becomes now. Reads the counter once.
Interval take_elapsed(Instant& stored);

}  // namespace mirn_rs_utils::time
