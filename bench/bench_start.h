#pragma once
// What the test run's start of a benchmark (bench/start_briefly.py, which sets MIRN_BENCH_START)
// changes, and the bound of a benchmark's waits. The start only shows that the program still
// runs, so each case runs once there; the measuring run keeps its own counts. A wait for an event
// of the program or its peer that ends a case with an error is bounded by kHangBound in either:
// a busy machine makes the event late, and only a hang makes it miss that.

#include <chrono>
#include <cstdlib>

namespace Mirn::BenchUtil {

inline constexpr std::chrono::seconds kHangBound{120};

inline bool starting_briefly() {
    const char* value = std::getenv("MIRN_BENCH_START");
    return value != nullptr && *value != '\0';
}

// A case's iterations: `measured` when measuring, one in the start.
inline int iterations(int measured) { return starting_briefly() ? 1 : measured; }

}  // namespace Mirn::BenchUtil
