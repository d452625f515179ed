// Frame pacing: the wait for a sync source's frame, the extra delay and the idle cap.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "generated_settings/project_settings.h"
#include "services/input_sync.h"
#include "utils/chrono.h"
#include "utils/timer.h"

namespace Mirn {
namespace {

using namespace std::chrono_literals;

void signal_frame(NewFrameNotifier& s) { s.notify(); }

TEST(InputSync, WaitsForTheNextFrameAndResetsTheCounter) {
    NewFrameNotifier signal;
    float delay = 0;
    Timer t;  // before the capture's 50 ms begin, however late this thread runs again
    std::thread capture([&signal] {
        std::this_thread::sleep_for(50ms);
        signal_frame(signal);
    });
    EXPECT_TRUE(wait_for_new_frame(signal, 1.0f, &delay));  // time-out 1 s
    EXPECT_GE(t.elapsedMs(), 40.0);
    EXPECT_LT(t.elapsedMs(), 900.0);
    EXPECT_EQ(signal.count(), 0);
    capture.join();
}

TEST(InputSync, TimesOutAfterOneOverMinFps) {
    NewFrameNotifier signal;
    float delay = 0;
    Timer t;
    EXPECT_FALSE(wait_for_new_frame(signal, 20.0f, &delay));  // 50 ms
    EXPECT_GE(t.elapsedMs(), 45.0);
    EXPECT_LT(t.elapsedMs(), 1000.0);
}

TEST(InputSync, ExtraDelayIsClampedAndSpentWithoutHoldingTheCapturesLock) {
    NewFrameNotifier signal;
    signal.notify();  // a frame is already there
    float delay = 2500.0f;
    Timer clampTimer;
    wait_for_new_frame(signal, 1.0f, &delay);
    EXPECT_EQ(delay, 2000.0f);  // written back
    EXPECT_GE(clampTimer.elapsedMs(), 1995.0);

    signal.notify();
    delay = 150.0f;
    std::atomic<double> notifyMs{-1};
    Timer t;
    std::thread capture([&] {
        std::this_thread::sleep_for(30ms);  // inside the extra delay
        const Timer notifying;
        signal_frame(signal);
        notifyMs = notifying.elapsedMs();
    });
    EXPECT_TRUE(wait_for_new_frame(signal, 1.0f, &delay));
    const double waited = t.elapsedMs();
    capture.join();
    EXPECT_GE(waited, 145.0);
    EXPECT_EQ(delay, 150.0f);
    // The capture thread was not held up by the delay: its notify returned at once (held, it
    // would have taken the rest of the 150 ms). Timed around the call alone, not from the sleep
    // before it, which a loaded machine lengthens.
    EXPECT_LT(notifyMs.load(), 60.0);
}

TEST(InputSync, IdleCapPacesWithoutASource) {
    InputSync sync = InputSync::New::create();
    Config::ProjectSettings project;
    project.use_idle_framerate_cap = true;
    project.idle_framerate_cap = 60.0f;
    Timer frame;
    Timer total;
    for (int i = 0; i < 10; ++i) {
        sync.waitForFrame(frame, false, project);
        frame.reset();
    }
    // Ten frames at 60 Hz, each ending about 1 ms early: 155 ms to 167 ms plus scheduling.
    EXPECT_GE(total.elapsedMs(), 150.0);
    EXPECT_LT(total.elapsedMs(), 400.0);

    Timer vsync;
    sync.waitForFrame(frame, true, project);  // VSync: no pacing at all
    EXPECT_LT(vsync.elapsedMs(), 5.0);
}

}  // namespace
}  // namespace Mirn
