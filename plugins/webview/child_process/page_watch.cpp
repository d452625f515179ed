/*
 * A state machine driven from two sides: the engine's events (process end, commit, finished load,
 * answers) only record times and flags, and poll turns them into steps. A waiting reload comes
 * before everything else in poll; probing and ending need a loaded, committed page. Two sources
 * can mark the page unresponsive, the engine and an overdue probe, and both share
 * unresponsiveSince_.
 */
#include "plugins/webview/child_process/page_watch.h"

#include <algorithm>

namespace Mirn::Webview {
namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kProbeEvery = 2 * kSecond;
constexpr int64_t kProbeTimeout = 5 * kSecond;
constexpr int64_t kUnresponsiveGrace = 5 * kSecond;
constexpr int64_t kFirstBackOff = kSecond;
constexpr int64_t kLongestBackOff = 30 * kSecond;
constexpr int64_t kHealthyFor = 60 * kSecond;

}  // namespace

// The second fault in a row waits 1 s, the third 2 s, the sixth 16 s; the seventh would reach 32 s
// and is cut to 30. The loop stops doubling there, so a long row of faults cannot overflow.
int64_t PageWatch::reloadDelay() const {
    if (faults_ <= 1) return 0;
    int64_t delay = kFirstBackOff;
    for (int32_t i = 2; i < faults_ && delay < kLongestBackOff; ++i) delay *= 2;
    return std::min(delay, kLongestBackOff);
}

void PageWatch::processEnded(PageEnd, int64_t now) {
    // Health is measured from the last reload, not the last fault. The reset comes before the
    // increment, so such a fault counts as the first and reloads without delay.
    if (!lastReload_ || now - *lastReload_ >= kHealthyFor) faults_ = 0;
    ++faults_;
    reloadAt_ = now + reloadDelay();
    recovering_ = true;
    committed_ = false;
    probeSentAt_.reset();
    unresponsiveSince_.reset();
    unresponsiveReported_ = false;
    engineUnresponsive_ = false;
    ending_ = false;
}

bool PageWatch::becameResponsive() {
    if (!unresponsiveSince_) return false;
    unresponsiveSince_.reset();
    const bool wasReported = unresponsiveReported_;
    unresponsiveReported_ = false;
    return wasReported && !ending_;
}

bool PageWatch::engineResponsive(bool responsive, int64_t now) {
    engineUnresponsive_ = !responsive;
    if (!responsive) {
        if (!unresponsiveSince_) unresponsiveSince_ = now;
        return false;
    }
    // While a probe is unanswered the engine's word alone does not clear the state; probeAnswered
    // likewise waits for the engine.
    return !probeSentAt_ && becameResponsive();
}

bool PageWatch::probeAnswered(int64_t now) {
    probeSentAt_.reset();
    nextProbe_ = now + kProbeEvery;
    return !engineUnresponsive_ && becameResponsive();
}

void PageWatch::loadCommitted(int64_t now) {
    if (committed_) return;  // a later navigation in the same process: the asking goes on
    committed_ = true;
    // What the engine said of a process that was still starting is no word on the page.
    if (!unresponsiveReported_) unresponsiveSince_.reset();
    probeSentAt_.reset();
    nextProbe_ = now + kProbeEvery;
}

bool PageWatch::loadFinished(int64_t now) {
    probeSentAt_.reset();
    nextProbe_ = now + kProbeEvery;
    if (!recovering_) return false;
    recovering_ = false;
    return true;
}

PageWatch::Steps PageWatch::poll(int64_t now, bool pageLoaded) {
    Steps steps;
    if (reloadAt_) {
        // The process is gone: nothing to ask until the page is loaded again.
        if (now < *reloadAt_) return steps;
        reloadAt_.reset();
        lastReload_ = now;
        nextProbe_ = now + kProbeEvery;
        steps.reload = true;
        return steps;
    }
    if (!pageLoaded || !committed_ || ending_) return steps;
    // A probe sent at 2 s is overdue just after 7 s; the page is then reported, and its process is
    // ended about 5 s later.
    if (probeSentAt_ && now - *probeSentAt_ > kProbeTimeout && !unresponsiveSince_) unresponsiveSince_ = now;
    if (!probeSentAt_ && now >= nextProbe_) {
        probeSentAt_ = now;
        steps.probe = true;
    }
    if (unresponsiveSince_ && !unresponsiveReported_) {
        unresponsiveReported_ = true;
        steps.nowUnresponsive = true;
    }
    if (unresponsiveSince_ && now - *unresponsiveSince_ >= kUnresponsiveGrace) {
        ending_ = true;
        steps.endProcess = true;
    }
    return steps;
}

}  // namespace Mirn::Webview
