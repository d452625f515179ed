// The playback controls: registrations and the shared range, pause and resume, seek and step,
// looping over the range or the project's loop window, speed, frame extraction, and misuse.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "common/scene_events.h"
#include "generated_settings/project_settings.h"
#include "services/sources/playback_controls.h"
#include "utils/timer.h"

namespace Mirn {
namespace {

constexpr int64_t kS = 1000000000;

class Playback : public testing::Test {
protected:
    PlaybackControls controls = PlaybackControls::New::create();
    Config::ProjectSettings project;
    PlaybackControlsThreadedApi& api() { return *controls.threadedApi(); }
    double position() {
        double p = 0;
        controls.getTimes(nullptr, nullptr, &p);
        return p;
    }
    static void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

// A running position read back: at least where it was put, and at most as far on as the time the
// test measured since it put it there (which a loaded machine stretches).
void expect_ran_from(double position, double from, const Timer& since, double speed = 1.0) {
    const double ran = since.elapsed() * speed;
    EXPECT_GE(position, from - 1e-9);
    EXPECT_LE(position, from + ran + 1e-9) << "after " << ran << " s";
}

TEST_F(Playback, WithoutRegistrationNothingPlaysOrLoops) {
    EXPECT_FALSE(controls.hasPlayback());
    EXPECT_FALSE(controls.isPlaying());
    Timer seeked;
    controls.seek(3.0);  // an empty range does not clamp
    controls.update(project, nullptr);
    // The clock runs on without a registration: the position and its text are where it stood when
    // read (the text rounded to hundredths), however long a loaded machine took to get there.
    expect_ran_from(position(), 3.0, seeked);
    const std::string text = controls.timeText();
    const double shown = std::stod(text);
    EXPECT_GE(shown, 3.0 - 0.005) << text;
    EXPECT_LE(shown, 3.0 + seeked.elapsed() + 0.005) << text;
    EXPECT_EQ(text.find(" / "), 4u) << text;  // two decimals
}

TEST_F(Playback, RegisteringMovesToTheStartOfAllRanges) {
    Timer registered;
    RawRecordingReaderHandle a = api().registerPlayback(5 * kS, 10 * kS);
    expect_ran_from(position(), 5.0, registered);
    EXPECT_TRUE(controls.isPlaying());
    registered.reset();
    RawRecordingReaderHandle b = api().registerPlayback(2 * kS, 20 * kS);
    expect_ran_from(position(), 2.0, registered);
    double start = 0, end = 0;
    controls.getTimes(&start, &end, nullptr);
    EXPECT_EQ(start, 2.0);
    EXPECT_EQ(end, 20.0);
    b.reset();
    controls.getTimes(&start, &end, nullptr);
    EXPECT_EQ(start, 5.0);
    EXPECT_EQ(end, 10.0);
    a.reset();
    EXPECT_FALSE(controls.hasPlayback());
    controls.getTimes(&start, &end, nullptr);
    EXPECT_GT(start, end);  // empty
}

TEST_F(Playback, PauseHoldsThePositionAndTheClockCopyRunsOn) {
    RawRecordingReaderHandle r = api().registerPlayback(0, 100 * kS);
    controls.seek(10.0);
    controls.pause();
    EXPECT_FALSE(controls.isPlaying());
    const double held = position();
    sleepMs(30);
    EXPECT_EQ(position(), held);
    // A playback thread's copy starts at the paused position and keeps running.
    const Timer copied;
    const PlaybackClock clock = api().currentTime();
    expect_ran_from(static_cast<double>(clock.elapsedNs()) / 1e9, held, copied);
    sleepMs(30);
    EXPECT_GT(static_cast<double>(clock.elapsedNs()) / 1e9, held + 0.02);
    controls.resume();
    sleepMs(30);
    EXPECT_GT(position(), held + 0.02);
}

// A playback thread that sleeps on a paused clock (waitForChange) wakes for every change of the
// controls, from another thread, and for wakePlaybacks; a change that came before its wait ends
// the wait at once. A clock read while paused holds the paused position.
TEST_F(Playback, EveryChangeWakesAThreadWaitingOnThePausedClock) {
    RawRecordingReaderHandle r = api().registerPlayback(0, 100 * kS);
    controls.seek(10.0);
    controls.pause();
    struct Case {
        const char* name;
        std::function<void()> setUp;  // before the clock is read
        std::function<void()> change;
    };
    for (const Case& c : std::vector<Case>{
             {"seek", {}, [&] { controls.seek(20.0); }},
             {"step", {}, [&] { controls.step(0.5); }},
             {"speed", {}, [&] { controls.setSpeed(2.0); }},
             {"resume", {}, [&] { controls.resume(); }},
             {"pause", {}, [&] { controls.pause(); }},
             {"loop back",
              [&] {
                  controls.resume();
                  controls.seek(100.0);
              },
              [&] {
                  sleepMs(5);  // past the range end
                  controls.update(project, nullptr);
              }},
             {"reset", [&] { controls.pause(); }, [&] { controls.reset(); }},
             {"wake", [&] { controls.pause(); }, [&] { api().wakePlaybacks(); }},
         }) {
        SCOPED_TRACE(c.name);
        if (c.setUp) c.setUp();
        const PlaybackClock before = api().currentTime();
        if (before.paused) {
            EXPECT_NEAR(static_cast<double>(before.positionNs), position() * 1e9, 1e3);
        }
        std::thread changer([&] {
            sleepMs(20);
            c.change();
        });
        const auto start = std::chrono::steady_clock::now();
        api().waitForChange(before, std::chrono::seconds(30));
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        changer.join();
        EXPECT_LT(waited, 20.0);  // woken, not timed out
        EXPECT_NE(api().currentTime().changes, before.changes);
        // Already changed: no wait.
        const auto again = std::chrono::steady_clock::now();
        api().waitForChange(before, std::chrono::seconds(30));
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - again).count(), 1.0);
    }
    // Nothing changes: the wait lasts its time-out.
    controls.pause();
    const PlaybackClock still = api().currentTime();
    const auto start = std::chrono::steady_clock::now();
    api().waitForChange(still, std::chrono::milliseconds(50));
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.05);
    EXPECT_EQ(api().currentTime().changes, still.changes);
}

TEST_F(Playback, SeekAndStepStayInTheRange) {
    RawRecordingReaderHandle r = api().registerPlayback(1 * kS, 4 * kS);
    struct Case {
        bool paused;
        bool step;
        double value;
        double expected;
    };
    for (const Case& c : std::initializer_list<Case>{
             {true, false, 2.5, 2.5},
             {true, false, 9.0, 4.0},
             {true, false, -3.0, 1.0},
             {false, false, 100.0, 4.0},
             {true, true, -10.0, 1.0},
             {true, true, 1.5, 2.5},
             {true, false, std::numeric_limits<double>::quiet_NaN(), 2.5},  // not a time: no move
             {true, true, 1e300, 4.0},
         }) {
        SCOPED_TRACE(c.value);
        if (c.paused) {
            controls.pause();
        } else {
            controls.resume();
        }
        const Timer moved;
        if (c.step) {
            controls.step(c.value);
        } else {
            controls.seek(c.value);
        }
        if (c.paused) {
            EXPECT_NEAR(position(), c.expected, 1e-9);
        } else {
            expect_ran_from(position(), c.expected, moved);
        }
    }
    r.reset();
    controls.pause();
    controls.seek(-1.0);  // no range: a paused position below 1 ns becomes 0
    EXPECT_EQ(position(), 0.0);
}

TEST_F(Playback, TheEndLoopsToTheLoopStartOrTheRangeStart) {
    RawRecordingReaderHandle r = api().registerPlayback(1 * kS, 10 * kS);
    struct Case {
        float loopStart, loopStop;
        double seekTo;
        double expected;
        bool loopedBack;  // the clock reports a loop (a forward jump to the loop start is none)
    };
    for (const Case& c : std::initializer_list<Case>{
             {0.0f, 0.0f, 10.0, 1.0, true},   // past the range end: the range start
             {5.0f, 0.0f, 10.0, 5.0, true},   // past the end: the loop start
             {5.0f, 0.0f, 2.0, 5.0, false},   // before the loop start: forward to it
             {5.0f, 7.0f, 8.0, 5.0, true},    // past the loop stop
             {0.0f, 7.0f, 8.0, 0.0, true},    // a loop stop with loop start 0 goes to 0
             {0.0f, 0.0f, 8.0, 8.0, false},   // no loop stop: only the end loops
         }) {
        SCOPED_TRACE(testing::Message() << c.loopStart << " " << c.loopStop << " " << c.seekTo);
        project.raw_rec_loop_settings.start_time_s = c.loopStart;
        project.raw_rec_loop_settings.stop_time_s = c.loopStop;
        const Timer sought;
        controls.seek(c.seekTo);
        const PlaybackClock before = api().currentTime();
        sleepMs(5);  // at the range end the clock has to run past it
        controls.update(project, nullptr);
        expect_ran_from(position(), c.expected, sought);
        const PlaybackClock after = api().currentTime();
        EXPECT_EQ(after.loops - before.loops, c.loopedBack ? 1u : 0u);
        if (c.loopedBack) {
            EXPECT_EQ(after.loopToNs, static_cast<int64_t>(c.expected * 1e9));
            EXPECT_GE(after.loopFromNs, static_cast<int64_t>(c.seekTo * 1e9));
        }
    }
}

TEST_F(Playback, WithoutLoopTheEndPausesAtTheRangeStart) {
    RawRecordingReaderHandle r = api().registerPlayback(2 * kS, 3 * kS);
    controls.setLoop(false);
    controls.seek(3.0);
    sleepMs(5);
    controls.update(project, nullptr);
    EXPECT_FALSE(controls.isPlaying());
    EXPECT_EQ(position(), 2.0);
    const Timer resumed;
    controls.resume();
    EXPECT_TRUE(controls.isPlaying());
    expect_ran_from(position(), 2.0, resumed);
}

TEST_F(Playback, ResetEmptiesTheRangeUntilTheNextChange) {
    RawRecordingReaderHandle a = api().registerPlayback(2 * kS, 3 * kS);
    controls.setLoop(false);
    controls.setSpeed(2.0);
    controls.reset();
    EXPECT_TRUE(controls.loop());
    EXPECT_EQ(controls.speed(), 1.0);
    double start = 0, end = 0;
    controls.getTimes(&start, &end, nullptr);
    EXPECT_GT(start, end);
    EXPECT_TRUE(controls.hasPlayback());  // the registration stays
    RawRecordingReaderHandle b = api().registerPlayback(5 * kS, 6 * kS);
    controls.getTimes(&start, &end, nullptr);
    EXPECT_EQ(start, 5.0);  // the reset range is not brought back
    EXPECT_EQ(end, 6.0);
}

TEST_F(Playback, SpeedKeepsThePositionAndScalesTheClock) {
    RawRecordingReaderHandle r = api().registerPlayback(0, 100 * kS);
    const Timer sought;
    controls.seek(10.0);
    controls.setSpeed(4.0);
    expect_ran_from(position(), 10.0, sought, 4.0);
    const PlaybackClock clock = api().currentTime();
    // Four recording seconds a real second, between the readings around each clock reading.
    const Timer outer;
    const int64_t before = clock.elapsedNs();
    const Timer inner;
    sleepMs(100);
    const double innerS = inner.elapsed();
    const double advanced = static_cast<double>(clock.elapsedNs() - before) / 1e9;
    const double outerS = outer.elapsed();
    EXPECT_GE(advanced, 4.0 * innerS - 1e-6);
    EXPECT_LE(advanced, 4.0 * outerS + 1e-6);
    EXPECT_NEAR(clock.secondsUntil(clock.elapsedNs() + 4 * kS), 1.0, 0.01);
    controls.setSpeed(0.0);
    EXPECT_EQ(controls.speed(), PlaybackControls::kMinSpeed);
    controls.setSpeed(std::nan(""));
    EXPECT_EQ(controls.speed(), PlaybackControls::kMinSpeed);
}

TEST_F(Playback, ExtractionPausesCapturesResumesAndAdvances) {
    RawRecordingReaderHandle r = api().registerPlayback(0, 100 * kS);
    controls.seek(1.0);
    project.raw_rec_extraction_settings.extraction_interval = 1.0f;
    project.raw_rec_extraction_settings.extraction_wait_time = 0.02f;
    SceneEvents events;
    controls.startExtraction(3);
    int captures = 0;
    std::vector<double> capturedAt;
    std::vector<double> realSeconds;  // between a capture and the one before
    Timer sinceCapture;
    for (int frame = 0; frame < 400 && controls.extracting(); ++frame) {
        controls.update(project, &events);
        events.endFrame();
        if (events.has(10)) {
            ++captures;
            capturedAt.push_back(position());
            realSeconds.push_back(sinceCapture.lap());
            EXPECT_FALSE(controls.isPlaying());  // paused while the frame is taken
        }
        sleepMs(1);
    }
    controls.update(project, &events);
    events.endFrame();
    if (events.has(10)) ++captures;
    EXPECT_EQ(captures, 3);
    EXPECT_TRUE(controls.isPlaying());  // it resumes after the last capture
    ASSERT_EQ(capturedAt.size(), 3u);
    // Each step moves one interval, then plays through the wait (a loaded machine makes its
    // frames, and so the wait, longer: bounded by the real time between the captures).
    for (size_t i = 1; i < capturedAt.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(capturedAt[i] - capturedAt[i - 1], 1.0);
        EXPECT_LE(capturedAt[i] - capturedAt[i - 1], 1.0 + realSeconds[i] + 1e-9);
    }
}

TEST(PlaybackDeathTest, ReleasingMoreThanHeldIsAProgrammingError) {
    EXPECT_EXIT(
        {
            PlaybackControls controls = PlaybackControls::New::create();
            dynamic_cast<PlaybackControlsInternalApi*>(controls.threadedApi())->releaseClock();
        },
        testing::KilledBySignal(SIGTRAP), "Assertion failed");
}

TEST(PlaybackDeathTest, DestroyingTheControlsBeforeTheirPlaybacksIsAProgrammingError) {
    EXPECT_EXIT(
        {
            PlaybackControls controls = PlaybackControls::New::create();
            RawRecordingReaderHandle r = controls.threadedApi()->registerPlayback(0, 1);
            r.release();  // leaked on purpose: the registration outlives the controls
            controls = PlaybackControls();
        },
        testing::KilledBySignal(SIGTRAP), "Assertion failed");
}

}  // namespace
}  // namespace Mirn
