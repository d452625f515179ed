#include "transport/link_silence.h"

#include <algorithm>
#include <chrono>

#include "utils/chrono.h"
#include "utils/log.h"
#include "utils/own_stall.h"

namespace Mirn::Transport {
namespace {

// The wall-clock time that lies `agoNs` before now, as UTC text.
std::string wall_time_before(int64_t agoNs) {
    const TimeSpec now = wall_clock_now();
    const int64_t nowNs = static_cast<int64_t>(now.seconds) * 1'000'000'000 + now.nanoseconds;
    const int64_t thenNs = std::max<int64_t>(0, nowNs - agoNs);
    const TimeSpec then(static_cast<uint64_t>(thenNs / 1'000'000'000), static_cast<uint32_t>(thenNs % 1'000'000'000));
    char text[64] = "";
    if (!format_wall_time(text, sizeof text, "%Y-%m-%d %H:%M:%S%.3f (UTC)", then)) return "an unknown time";
    return text;
}

double seconds_of(int64_t ns) { return static_cast<double>(ns) / 1e9; }

void say_silent(const std::string& name, int64_t quietNs, int64_t sinceAgoNs) {
    MIRN_LOG_WARN("Link %s has received nothing for %.1f s, since %s", name.c_str(), seconds_of(quietNs),
                  wall_time_before(sinceAgoNs).c_str());
}

void say_back(const std::string& name, const ArrivalGap& gap) {
    MIRN_LOG_INFO("Link %s receives again after %.1f s of silence", name.c_str(), seconds_of(gap.toNs - gap.fromNs));
}

}  // namespace

void LinkArrivals::addGap(ArrivalGap gap) {
    if (gaps_.size() == kMaxGaps) gaps_.erase(gaps_.begin());
    gaps_.push_back(gap);
}

void LinkArrivals::note(int64_t arrivalNs) {
    // Sequentially consistent with silenceSaid(): either this arrival is seen there, or the
    // silence said is seen here.
    int64_t previous = last_.load();
    while (arrivalNs > previous && !last_.compare_exchange_weak(previous, arrivalNs)) {
    }
    if (arrivalNs <= previous || previous == kNone) return;
    const bool saidSilent = silentSince_.load() != kNone;
    if (!saidSilent && arrivalNs - previous <= kLinkSilentAfterNs) return;
    std::lock_guard lock(mutex_);
    const int64_t since = silentSince_.exchange(kNone);
    if (since != kNone && arrivalNs > since) {
        addGap(ArrivalGap{since, arrivalNs});  // the first arrival after the silence said
    } else if (arrivalNs - previous > kLinkSilentAfterNs) {
        addGap(ArrivalGap{previous, arrivalNs});
    }
}

void LinkArrivals::silenceSaid(int64_t sinceNs) {
    silentSince_.store(sinceNs);
    // An arrival noted between the look's take and the store above already ended it; whichever
    // side takes the mark back adds the gap, once.
    const int64_t last = last_.load();
    if (last == kNone || last <= sinceNs) return;
    std::lock_guard lock(mutex_);
    if (silentSince_.exchange(kNone) == sinceNs) addGap(ArrivalGap{sinceNs, last});
}

LinkArrivals::Look LinkArrivals::take() {
    Look look;
    {
        std::lock_guard lock(mutex_);
        look.gaps.swap(gaps_);
    }
    const int64_t last = last_.load(std::memory_order_relaxed);
    if (last != kNone) look.lastNs = last;
    return look;
}

bool link_gap_was_own_stall(int64_t fromNs, int64_t toNs) {
    // time_now_ns runs on the monotonic clock, as steady_clock does, from an origin of its own.
    const auto now = std::chrono::steady_clock::now();
    const int64_t nowNs = static_cast<int64_t>(time_now_ns());
    return gap_was_own_stall(now - std::chrono::nanoseconds(nowNs - fromNs), now - std::chrono::nanoseconds(nowNs - toNs));
}

void LinkSilence::observe(const std::string& name, LinkArrivals& arrivals, int64_t nowNs,
                          const OwnStallCheck& ownStall) {
    const LinkArrivals::Look look = arrivals.take();
    for (const ArrivalGap& gap : look.gaps) {
        if (silentSince_) {
            // The silence said ends with the first gap after it began (a gap begins at the newest
            // arrival, so none can begin before it).
            if (gap.toNs <= *silentSince_) continue;
            say_back(name, ArrivalGap{*silentSince_, gap.toNs});
            silentSince_.reset();
            continue;
        }
        const int64_t lengthNs = gap.toNs - gap.fromNs;
        if (ownStall && ownStall(gap.fromNs, gap.toNs)) {
            MIRN_LOG_INFO("Link %s took nothing for %.1f s while this station itself stood still: not the link's silence",
                          name.c_str(), seconds_of(lengthNs));
            continue;
        }
        // It began and ended between two looks: said now, with its return.
        say_silent(name, lengthNs, nowNs - gap.fromNs);
        say_back(name, gap);
    }
    if (silentSince_ || !look.lastNs) return;
    const int64_t quietNs = nowNs - *look.lastNs;
    if (quietNs <= kLinkSilentAfterNs) return;
    // The station's own stand-still: its peer's datagrams may wait unread in the socket. The next
    // look, after the receive threads ran, tells.
    if (ownStall && ownStall(*look.lastNs, nowNs)) return;
    silentSince_ = *look.lastNs;
    arrivals.silenceSaid(*look.lastNs);
    say_silent(name, quietNs, quietNs);
}

}  // namespace Mirn::Transport
