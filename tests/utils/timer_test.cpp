/*
 * Checks the timer's start point, its readings in three units, its laps and the range of the
 * nanosecond reading. Sleeps serve as lower bounds, since a busy machine may wake a thread late,
 * and upper bounds are kept wide.
 */
#include "utils/timer.h"

#include <gtest/gtest.h>

#include <thread>

#include "utils/chrono.h"

namespace {

using namespace std::chrono_literals;

TEST(Timer, MeasuresFromItsStart) {
    double before = Mirn::time_now_s();
    Mirn::Timer timer;
    double after = Mirn::time_now_s();
    EXPECT_GE(timer.startSeconds(), before);
    EXPECT_LE(timer.startSeconds(), after);
    std::this_thread::sleep_for(20ms);
    double s = timer.elapsed();
    double ms = timer.elapsedMs();
    int64_t ns = timer.elapsedNs();
    EXPECT_GE(s, 0.020);
    // The readings were taken in the order s, ms, ns, so each later one covers at least as much
    // time as the one before.
    EXPECT_GE(ms, s * 1000.0);
    EXPECT_GE(ns, static_cast<int64_t>(ms * 1e6));
    EXPECT_LT(s, 5.0);
}

TEST(Timer, StartCanBeSetAndReset) {
    double now = Mirn::time_now_s();
    Mirn::Timer timer = Mirn::Timer::fromSeconds(now - 10.0);
    EXPECT_DOUBLE_EQ(timer.startSeconds(), now - 10.0);
    EXPECT_GE(timer.elapsed(), 10.0);
    timer.setStartSeconds(now - 2.0);
    EXPECT_GE(timer.elapsedMs(), 2000.0);
    EXPECT_LT(timer.elapsed(), 10.0);
    double reset_at = timer.reset();
    EXPECT_DOUBLE_EQ(timer.startSeconds(), reset_at);
    EXPECT_LT(timer.elapsed(), 1.0);
    Mirn::Timer copy = timer;  // a plain value
    EXPECT_DOUBLE_EQ(copy.startSeconds(), timer.startSeconds());
}

TEST(Timer, LapsAddUpWithoutGaps) {
    Mirn::Timer timer;
    const double start = timer.startSeconds();
    std::this_thread::sleep_for(5ms);
    // lap, lapMs and lapNs each move the start forward, so the units can be mixed in one series.
    double first = timer.lap();
    std::this_thread::sleep_for(5ms);
    double second = timer.lapMs() / 1000.0;
    std::this_thread::sleep_for(5ms);
    double third = static_cast<double>(timer.lapNs()) / 1e9;
    EXPECT_GE(first, 0.005);
    EXPECT_GE(second, 0.005);
    EXPECT_GE(third, 0.005);
    // Each lap starts where the previous one ended: together they span start to the last lap.
    EXPECT_NEAR(first + second + third, timer.startSeconds() - start, 1e-6);
}

// An int64_t ends near 9.2 * 10^18, so 10^20 ns doesn't fit; the process traps instead of
// returning a wrapped number.
TEST(TimerDeathTest, NanosecondsBeyondSixtyFourBitsAreFatal) {
    Mirn::Timer timer = Mirn::Timer::fromSeconds(-1e11);  // 10^20 ns ago
    EXPECT_EXIT(timer.elapsedNs(), testing::KilledBySignal(SIGTRAP), "\\[timer.cpp:[0-9]+\\] Unable to cast .* to i64");
}

}  // namespace
