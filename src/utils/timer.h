#pragma once
// A stopwatch on the monotonic clock (time_now_s): one double, copied freely and kept by value.
// Every call reads the clock once; a lap uses that one reading both as its end and as the next
// start, so consecutive laps add up to the whole time. Any thread (a Timer itself is not shared).

#include <cstdint>

namespace Mirn {

class Timer {
public:
    Timer();  // starts now
    static Timer fromSeconds(double start_seconds);

    void setStartSeconds(double start_seconds) { start_ = start_seconds; }
    double startSeconds() const { return start_; }

    double reset();  // start = now; returns now

    double elapsed() const;  // seconds
    double elapsedMs() const;
    int64_t elapsedNs() const;

    double lap();  // elapsed seconds, then start = now
    double lapMs();
    int64_t lapNs();

private:
    double start_ = 0.0;
};

}  // namespace Mirn
