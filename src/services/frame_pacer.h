#pragma once
// When the render loop starts its next frame. Two rules, both about not drawing pictures that
// nobody can see:
// - An idle station (no entity in the active scene) draws when there is something new to show:
//   a source delivered a picture, the window received input or was damaged (render_wake()). It
//   keeps drawing for a short settle time after that, so that the interface's hover states,
//   opening popups and drags finish, and otherwise once a second so that statistics and the log
//   stay current. In between it sleeps; a wake ends the sleep at once, so input and video are not
//   delayed.
// - With vsync asked for, a display that ignores the swap interval lets frames run far faster
//   than its refresh. Once several frames in a row were busy for less than half the refresh
//   period, the loop waits out the rest of the period itself; a display that honours the
//   interval blocks in the swap and is never paced twice.
// Render thread.

#include <cstdint>
#include <functional>

namespace Mirn {

class WakeCounter;

class FramePacer {
public:
    struct Timing {
        double settleS = 0.25;       // drawing continues this long after the last wake
        double idleRefreshS = 1.0;   // an idle station draws at least this often
        double stopPollS = 0.1;      // how often a sleep checks for a stop request
    };
    struct FrameInputs {
        bool idle = false;           // nothing in the scene can change on its own
        bool vsync = false;          // the swap interval was asked for
        double refreshPeriodS = 1.0 / 60.0;
    };

    // `wake` outlives the pacer; `stopRequested` ends a sleep early (polled, since a signal
    // handler cannot wake a condition variable).
    FramePacer(WakeCounter& wake, std::function<bool()> stopRequested, Timing timing);

    // Before a frame: sleeps as the rules say, then marks the frame's start.
    void waitBeforeFrame(const FrameInputs& inputs);
    // True while the display is found to ignore the swap interval.
    bool pacingRefresh() const { return pacingRefresh_; }
    // Seconds slept by the last waitBeforeFrame.
    double lastSleepS() const { return lastSleepS_; }

private:
    void waitWhileIdle(double now);
    void waitForRefresh(const FrameInputs& inputs, double now);
    void sleepUntil(double deadline);

    WakeCounter& wake_;
    std::function<bool()> stopRequested_;
    Timing timing_;
    int32_t seenWake_ = 0;
    double settleUntil_ = 0.0;
    double lastFrameStart_ = -1.0;
    double lastSleepS_ = 0.0;
    int32_t fastFrames_ = 0;
    bool pacingRefresh_ = false;
};

}  // namespace Mirn
