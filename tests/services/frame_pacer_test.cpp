// The render loop's pacing with a wake counter of the test's own and short timings: an idle
// station sleeps until a wake or its refresh time, keeps drawing while it settles, and a display
// that ignores the swap interval is paced to the refresh period. Bounds are generous where a
// loaded machine can only make a sleep longer.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "services/frame_pacer.h"
#include "utils/timer.h"
#include "utils/wake_counter.h"

namespace Mirn {
namespace {

using namespace std::chrono_literals;

FramePacer::Timing short_timing() {
    FramePacer::Timing timing;
    timing.settleS = 0.1;
    timing.idleRefreshS = 0.3;
    timing.stopPollS = 0.02;
    return timing;
}

const FramePacer::FrameInputs kIdle{true, false, 1.0 / 60.0};
const FramePacer::FrameInputs kBusyScene{false, false, 1.0 / 60.0};

TEST(FramePacer, AnIdleStationSleepsUntilItsRefreshTimeAndAWakeEndsTheSleepAtOnce) {
    WakeCounter wake;
    FramePacer pacer(wake, nullptr, short_timing());
    pacer.waitBeforeFrame(kIdle);  // the first frame never waits

    Timer timer;
    pacer.waitBeforeFrame(kIdle);
    EXPECT_GE(timer.elapsed(), 0.28);

    // A long refresh time: only the wake can end this sleep early.
    FramePacer::Timing longRefresh = short_timing();
    longRefresh.idleRefreshS = 5.0;
    FramePacer woken(wake, nullptr, longRefresh);
    woken.waitBeforeFrame(kIdle);
    timer.reset();  // before the producer's 50 ms begin, however late this thread runs again
    std::thread producer([&] {
        std::this_thread::sleep_for(50ms);
        wake.notify();
    });
    woken.waitBeforeFrame(kIdle);
    producer.join();
    EXPECT_LT(timer.elapsed(), 2.5);
    EXPECT_GE(timer.elapsed(), 0.04);
}

TEST(FramePacer, AfterAWakeFramesRunWithoutSleepingUntilTheInterfaceSettled) {
    WakeCounter wake;
    FramePacer::Timing timing = short_timing();
    timing.settleS = 0.6;  // the frames of its first 0.2 s are checked: 0.4 s to spare for a late one
    timing.idleRefreshS = 5.0;
    FramePacer pacer(wake, nullptr, timing);
    pacer.waitBeforeFrame(kIdle);
    wake.notify();  // input arrived while the frame was drawn
    Timer settling;
    double settledBy = 0.0;  // on `settling`: the settling began before the first frame returned
    int32_t frames = 0;
    while (settling.elapsed() < 0.2) {
        pacer.waitBeforeFrame(kIdle);
        if (frames == 0) settledBy = settling.elapsed() + timing.settleS;
        EXPECT_LT(pacer.lastSleepS(), 0.1);
        ++frames;
    }
    EXPECT_GT(frames, 1);
    // Settled: the next frame sleeps again (until the wake below, half a second on).
    std::this_thread::sleep_for(std::chrono::duration<double>(settledBy - settling.elapsed() + 0.05));
    std::thread producer([&] {
        std::this_thread::sleep_for(500ms);
        wake.notify();
    });
    pacer.waitBeforeFrame(kIdle);
    producer.join();
    EXPECT_GE(pacer.lastSleepS(), 0.15);
}

TEST(FramePacer, AStopRequestEndsAnIdleSleep) {
    WakeCounter wake;
    std::atomic<bool> stop{false};
    FramePacer::Timing timing = short_timing();
    timing.idleRefreshS = 5.0;
    FramePacer pacer(wake, [&] { return stop.load(); }, timing);
    pacer.waitBeforeFrame(kIdle);
    std::thread stopper([&] {
        std::this_thread::sleep_for(50ms);
        stop = true;
    });
    Timer timer;
    pacer.waitBeforeFrame(kIdle);
    stopper.join();
    EXPECT_LT(timer.elapsed(), 2.5);
}

TEST(FramePacer, ASceneWithEntitiesNeverSleepsWithoutVsync) {
    WakeCounter wake;
    FramePacer pacer(wake, nullptr, short_timing());
    for (int i = 0; i < 20; ++i) {
        pacer.waitBeforeFrame(kBusyScene);
        EXPECT_LT(pacer.lastSleepS(), 0.05);
    }
    EXPECT_FALSE(pacer.pacingRefresh());
}

// Frames that take no time although vsync was asked for: the display ignores the swap interval,
// and the loop paces them to the refresh period. Frames that take the whole period (a swap that
// blocks) end the pacing.
TEST(FramePacer, ADisplayThatIgnoresTheSwapIntervalIsPacedToItsRefreshPeriod) {
    WakeCounter wake;
    FramePacer pacer(wake, nullptr, short_timing());
    const FramePacer::FrameInputs vsync{false, true, 0.02};
    for (int i = 0; i < 5; ++i) pacer.waitBeforeFrame(vsync);
    EXPECT_TRUE(pacer.pacingRefresh());
    Timer timer;
    for (int i = 0; i < 10; ++i) pacer.waitBeforeFrame(vsync);
    EXPECT_GE(timer.elapsed(), 10 * 0.02 - 0.005);

    // The swap blocks again: a frame busy for the whole period is not paced a second time.
    std::this_thread::sleep_for(25ms);
    pacer.waitBeforeFrame(vsync);
    EXPECT_FALSE(pacer.pacingRefresh());
    EXPECT_LT(pacer.lastSleepS(), 0.01);

    // Without vsync nothing is paced.
    for (int i = 0; i < 5; ++i) pacer.waitBeforeFrame({false, false, 0.02});
    EXPECT_FALSE(pacer.pacingRefresh());
}

}  // namespace
}  // namespace Mirn
