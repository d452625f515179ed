#include "utils/own_stall.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <thread>

#include "utils/thread.h"

namespace Mirn {

namespace {

using Clock = std::chrono::steady_clock;

struct Stall {
    Clock::time_point from{}, to{};
};

struct Watch {
    std::mutex mutex;
    bool started = false;
    Clock::time_point lastWake{};
    std::array<Stall, 16> stalls{};  // the latest, oldest overwritten first
    size_t next = 0;
};

Watch& watch() {
    static Watch* w = new Watch();  // lives as long as its thread: to the process's end
    return *w;
}

void watch_thread() {
    set_thread_name("Stall watch");
    Watch& w = watch();
    for (;;) {
        std::this_thread::sleep_for(kOwnStallWatchPeriod);
        const Clock::time_point now = Clock::now();
        std::lock_guard lock(w.mutex);
        if (now - w.lastWake >= kOwnStallWatchPeriod + kOwnStallLateness) {
            w.stalls[w.next] = Stall{w.lastWake, now};
            w.next = (w.next + 1) % w.stalls.size();
        }
        w.lastWake = now;
    }
}

double overlap_s(Clock::time_point a0, Clock::time_point a1, Clock::time_point b0, Clock::time_point b1) {
    const Clock::time_point from = std::max(a0, b0), to = std::min(a1, b1);
    return to > from ? std::chrono::duration<double>(to - from).count() : 0.0;
}

}  // namespace

void own_stall_watch_start() {
    Watch& w = watch();
    std::lock_guard lock(w.mutex);
    if (w.started) return;
    w.started = true;
    w.lastWake = Clock::now();
    std::thread(watch_thread).detach();
}

double own_stall_within(Clock::time_point from, Clock::time_point to) {
    Watch& w = watch();
    std::lock_guard lock(w.mutex);
    if (!w.started || to <= from) return 0.0;
    double stood = 0.0;
    for (const Stall& s : w.stalls) stood += overlap_s(s.from, s.to, from, to);
    // The watch has not woken since: it stands still with the rest, or has not run yet after.
    const Clock::time_point now = Clock::now();
    if (now - w.lastWake >= kOwnStallWatchPeriod + kOwnStallLateness) stood += overlap_s(w.lastWake, now, from, to);
    return std::min(stood, std::chrono::duration<double>(to - from).count());
}

bool gap_was_own_stall(Clock::time_point from, Clock::time_point to) {
    if (to <= from) return false;
    return own_stall_within(from, to) >= 0.5 * std::chrono::duration<double>(to - from).count();
}

}  // namespace Mirn
