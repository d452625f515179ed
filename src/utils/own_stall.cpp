#include "utils/own_stall.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <thread>

#include "utils/log.h"
#include "utils/memory_give_back.h"
#include "utils/thread.h"

namespace Mirn {

namespace {

using Clock = std::chrono::steady_clock;

using Stall = OwnStandStill;

struct Watch {
    std::mutex mutex;
    bool started = false;
    Clock::time_point lastWake{};
    std::array<Stall, 16> stalls{};  // the latest, oldest overwritten first
    size_t next = 0;
    // The watch's own: when the memory is given back after a long stand-still (none: not due),
    // how many give-backs that stand-still still has, how long it was, and when the memory was
    // last given back.
    std::optional<Clock::time_point> giveBackAt;
    int giveBacksLeft = 0;
    double giveBackStood = 0;
    std::optional<Clock::time_point> gaveBack;
};

Watch& watch() {
    static Watch* w = new Watch();  // lives as long as its thread: to the process's end
    return *w;
}

// After the catch-up of a long stand-still: the allocator's free memory back to the system. Its
// own time is no stand-still: the next wake counts from its end.
void give_back_when_due(Watch& w, Clock::time_point now) {
    if (!w.giveBackAt || now < *w.giveBackAt) return;
    if (w.gaveBack && now - *w.gaveBack < kGiveBackLeastPause) {
        w.giveBackAt = *w.gaveBack + kGiveBackLeastPause;
        return;
    }
    w.giveBacksLeft -= 1;
    if (w.giveBacksLeft > 0) {
        w.giveBackAt = now + kGiveBackLeastPause;
    } else {
        w.giveBackAt.reset();
    }
    w.gaveBack = now;
    const int64_t bytes = give_back_free_memory();
    MIRN_LOG_INFO("After a stand-still of %.1f s of this program, %.1f MB that its threads had freed were given "
                  "back to the system",
                  w.giveBackStood, static_cast<double>(bytes) / 1e6);
    w.lastWake = Clock::now();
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
            if (now - w.lastWake >= kGiveBackStandStill) {
                w.giveBackAt = now + kGiveBackAfter;
                w.giveBacksLeft = kGiveBacksAfterStandStill;
                w.giveBackStood = std::chrono::duration<double>(now - w.lastWake).count();
            }
        }
        w.lastWake = now;
        give_back_when_due(w, now);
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

std::optional<OwnStandStill> catch_up_of(const OwnStandStill* stalls, size_t count, Clock::time_point at) {
    std::optional<OwnStandStill> latest;
    for (size_t i = 0; i < count; ++i) {
        const OwnStandStill& s = stalls[i];
        if (s.to <= s.from || s.to > at) continue;
        if (!latest || s.to > latest->to) latest = s;
    }
    if (!latest) return std::nullopt;
    const Clock::duration lasts = std::clamp<Clock::duration>(latest->to - latest->from, kCatchUpLeast, kCatchUpMost);
    if (at - latest->to > lasts) return std::nullopt;
    return latest;
}

std::optional<OwnStandStill> own_catch_up_at(Clock::time_point at) {
    Watch& w = watch();
    std::array<OwnStandStill, 17> stalls{};
    {
        std::lock_guard lock(w.mutex);
        if (!w.started) return std::nullopt;
        std::copy(w.stalls.begin(), w.stalls.end(), stalls.begin());
        const Clock::time_point now = Clock::now();
        if (now - w.lastWake >= kOwnStallWatchPeriod + kOwnStallLateness) stalls.back() = Stall{w.lastWake, std::min(now, at)};
    }
    return catch_up_of(stalls.data(), stalls.size(), at);
}

CatchUpTeller::Drop CatchUpTeller::tell(const std::optional<OwnStandStill>& catchUp) {
    if (!catchUp) return Drop::ofLoad;
    // A stand-still is known by its start: the one the watch had not marked yet when its first
    // drop came has the same start once marked.
    if (saidFrom_ && *saidFrom_ == catchUp->from) return Drop::ofCatchUp;
    saidFrom_ = catchUp->from;
    return Drop::firstOfCatchUp;
}

}  // namespace Mirn
