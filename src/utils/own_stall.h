#pragma once
// The program's own stand-stills: times when none of its threads ran (stopped by SIGSTOP or a
// debugger, frozen by a swap storm or a suspended virtual machine). The monotonic clock runs on
// through them, so a wait that spans one looks, to whoever waited, like a peer that did not
// answer; this tells the two apart.
//
// A thread "Stall watch" wakes every 50 ms and notes when; a wake that comes 250 ms or more late
// marks the time since its previous wake as a stand-still of the program (it is one thread of
// it, and none of them ran). Any thread may ask.
//
// After a stand-still of 2 s or more the program catches up in a burst that leaves the memory
// its threads freed meanwhile resident in the allocator's arenas: 5 s after the last such
// stand-still (the catch-up mostly done) the watch gives it back to the system
// (memory_give_back.h) and logs how much. What the catch-up still held then (a queue draining,
// a block freed below one in use) is freed later, where no free() returns it: the watch gives
// back twice more, a minute apart. Never more often than once a minute.
//
// The catch-up also drops: a stream's frames that piled up in its socket, or the seconds that a
// clock's jump skipped, reach a decoder faster than it decodes. Drops then are the stand-still's
// doing, not the machine's load: own_catch_up_at tells them apart, and CatchUpTeller has them
// said once per stand-still. The catch-up is taken to last as long as its stand-still did, at
// least kCatchUpLeast and at most kCatchUpMost (what piled up is worked off at no less than the
// rate it came at). Worst case: a load that starts within a catch-up goes unsaid until the
// catch-up ends; its drops after that are said as ever.

#include <chrono>
#include <cstddef>
#include <optional>

namespace Mirn {

inline constexpr std::chrono::milliseconds kOwnStallWatchPeriod{50};
inline constexpr std::chrono::milliseconds kOwnStallLateness{250};
inline constexpr std::chrono::seconds kGiveBackStandStill{2};
inline constexpr std::chrono::seconds kGiveBackAfter{5};
inline constexpr std::chrono::seconds kGiveBackLeastPause{60};
inline constexpr int kGiveBacksAfterStandStill = 3;
inline constexpr std::chrono::seconds kCatchUpLeast{2};
inline constexpr std::chrono::seconds kCatchUpMost{30};

// A stand-still of the program (steady clock): from the watch's last wake before it to the
// first after it.
struct OwnStandStill {
    std::chrono::steady_clock::time_point from{}, to{};
    double seconds() const { return std::chrono::duration<double>(to - from).count(); }
};

// Starts the watch once per process; later calls do nothing. Before it, no stand-still is known.
void own_stall_watch_start();

// How much of [from, to] (steady clock) the program itself stood still, in seconds: the marked
// stand-stills that overlap it, and the time since the watch's last wake when that is more
// than it should be (the watch may not have run yet since the program went on). 0 without the
// watch.
double own_stall_within(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to);

// Whether a gap of [from, to] in what a peer sent or asked was the program's own doing: it stood
// still for at least half of it.
bool gap_was_own_stall(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to);

// Of the stand-stills `stalls` (`count` of them, any order; empty ones ignored), the one whose
// catch-up holds `at`: the latest that ended by `at`, when `at` is within its catch-up.
std::optional<OwnStandStill> catch_up_of(const OwnStandStill* stalls, size_t count,
                                         std::chrono::steady_clock::time_point at);
// The same of this program's stand-stills: those the watch marked, and the one it has not woken
// after yet (the caller ran first after it), taken to end now. None without the watch.
std::optional<OwnStandStill> own_catch_up_at(std::chrono::steady_clock::time_point at);

// Tells the drops of a catch-up from those of a load, for one object that says its drops (a
// decoder): the first drop of each catch-up is said as that, naming its stand-still; its later
// ones are not said. Not thread-safe.
class CatchUpTeller {
public:
    enum class Drop { ofLoad, firstOfCatchUp, ofCatchUp };
    // A drop; `catchUp`: the stand-still whose catch-up it falls in (own_catch_up_at), if any.
    Drop tell(const std::optional<OwnStandStill>& catchUp);

private:
    std::optional<std::chrono::steady_clock::time_point> saidFrom_;  // the stand-still said last
};

}  // namespace Mirn
