#include "services/frame_pacer.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "utils/chrono.h"
#include "utils/wake_counter.h"

namespace Mirn {

namespace {

// Frames in a row busy for less than half the refresh period before the loop paces itself: a
// single quick frame (an empty first frame, a skipped draw) proves nothing.
constexpr int32_t kFastFramesToPace = 4;

std::chrono::microseconds to_micros(double seconds) {
    return std::chrono::microseconds(static_cast<int64_t>(std::max(seconds, 0.0) * 1e6));
}

}  // namespace

FramePacer::FramePacer(WakeCounter& wake, std::function<bool()> stopRequested, Timing timing)
    : wake_(wake), stopRequested_(std::move(stopRequested)), timing_(timing), seenWake_(wake.count()) {}

void FramePacer::waitBeforeFrame(const FrameInputs& inputs) {
    const double start = time_now_s();
    // The previous frame's start was taken after its sleep: this is its update, draw and swap.
    if (!inputs.vsync) {
        fastFrames_ = 0;
        pacingRefresh_ = false;
    } else if (lastFrameStart_ >= 0.0) {
        const double busy = start - lastFrameStart_;
        if (busy < 0.5 * inputs.refreshPeriodS) {
            fastFrames_ = std::min(fastFrames_ + 1, kFastFramesToPace);
            if (fastFrames_ >= kFastFramesToPace) pacingRefresh_ = true;
        } else if (busy >= 0.8 * inputs.refreshPeriodS) {
            fastFrames_ = 0;
            pacingRefresh_ = false;
        }
    }

    const int32_t wake = wake_.count();
    if (wake != seenWake_) {
        seenWake_ = wake;
        settleUntil_ = start + timing_.settleS;
    }
    if (inputs.idle && start >= settleUntil_ && lastFrameStart_ >= 0.0) waitWhileIdle(start);
    if (pacingRefresh_) sleepUntil(lastFrameStart_ + inputs.refreshPeriodS);
    lastFrameStart_ = time_now_s();
    lastSleepS_ = lastFrameStart_ - start;
}

void FramePacer::waitWhileIdle(double now) {
    const double deadline = lastFrameStart_ + timing_.idleRefreshS;
    while (now < deadline && !(stopRequested_ && stopRequested_())) {
        const double slice = std::min(deadline - now, timing_.stopPollS);
        if (wake_.waitForChange(seenWake_, to_micros(slice))) {
            seenWake_ = wake_.count();
            settleUntil_ = time_now_s() + timing_.settleS;
            return;
        }
        now = time_now_s();
    }
}

void FramePacer::sleepUntil(double deadline) {
    const double now = time_now_s();
    if (deadline > now) std::this_thread::sleep_for(to_micros(deadline - now));
}

}  // namespace Mirn
