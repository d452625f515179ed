/*
 * Measures time by subtracting a stored start, in seconds, from the current clock reading; the
 * elapsed calls leave that start alone, while reset and the laps move it.
 */
#include "utils/timer.h"

#include "utils/checked_cast.h"
#include "utils/chrono.h"

namespace Mirn {

Timer::Timer() : start_(time_now_s()) {}

Timer Timer::fromSeconds(double start_seconds) {
    Timer timer;
    timer.start_ = start_seconds;
    return timer;
}

double Timer::reset() {
    start_ = time_now_s();
    return start_;
}

double Timer::elapsed() const { return time_now_s() - start_; }

double Timer::elapsedMs() const { return (time_now_s() - start_) * 1000.0; }

int64_t Timer::elapsedNs() const { return MIRN_CAST(i64, (time_now_s() - start_) * 1e9); }

double Timer::lap() {
    const double now = time_now_s();
    const double seconds = now - start_;
    start_ = now;
    return seconds;
}

double Timer::lapMs() { return lap() * 1000.0; }

int64_t Timer::lapNs() {
    const double now = time_now_s();
    // The difference is taken before start_ moves, or each lap would come out as 0; 0.25 s gives
    // 250000000.
    const int64_t ns = MIRN_CAST(i64, (now - start_) * 1e9);
    start_ = now;
    return ns;
}

}  // namespace Mirn
