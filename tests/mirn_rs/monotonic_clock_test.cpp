/*
 * Checks the clock by bracketing: a reading taken between two others must lie between them, so no
 * outside time source is needed. now_ns() supplies the bounds for the seconds form, the engine's
 * bridge and other threads, while take_elapsed is checked through the Instant it moves forward.
 */
#include "mirn_rs_utils/time.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "mirn_rs/time.h"

namespace {

using namespace mirn_rs_utils::time;

TEST(MonotonicClock, NeverGoesBack) {
    uint64_t last_ns = now_ns();
    double last_s = now_seconds();
    for (int i = 0; i < 100000; ++i) {
        uint64_t ns = now_ns();
        double s = now_seconds();
        // Equal readings pass, since two calls can fall within one clock tick.
        ASSERT_GE(ns, last_ns);
        ASSERT_GE(s, last_s);
        last_ns = ns;
        last_s = s;
    }
}

TEST(MonotonicClock, SecondsAndNanosecondsShareTheOrigin) {
    for (int i = 0; i < 100; ++i) {
        uint64_t before = now_ns();
        double s = now_seconds();
        uint64_t after = now_ns();
        // A double holds whole nanoseconds exactly only up to 2^53, about 104 days, and the
        // product rounds too, hence 1 ns of slack.
        ASSERT_GE(s * 1e9, static_cast<double>(before) - 1.0);
        ASSERT_LE(s * 1e9, static_cast<double>(after) + 1.0);
    }
    // The engine's bridge reads the same clock.
    uint64_t before = now_ns();
    uint64_t bridged = mirn_rs::time::now_ns();
    double bridged_s = mirn_rs::time::now_s();
    uint64_t after = now_ns();
    EXPECT_GE(bridged, before);
    EXPECT_LE(bridged, after);
    EXPECT_LE(bridged_s * 1e9, static_cast<double>(now_ns()) + 1.0);
}

TEST(MonotonicClock, MeasuresSleeps) {
    uint64_t start = now_ns();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    uint64_t elapsed = now_ns() - start;
    EXPECT_GE(elapsed, 20000000u);
    // A sleep may overrun on a busy machine, so this bound is loose.
    EXPECT_LT(elapsed, 2000000000u);
}

TEST(MonotonicClock, TakeElapsedRestartsFromNow) {
    Instant stored = Instant::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Interval first = take_elapsed(stored);
    Interval second = take_elapsed(stored);
    EXPECT_GE(first.totalNs(), 50000000u);
    EXPECT_LT(first.nanoseconds, 1000000000u);
    // Measured from the first call, not from the original instant.
    EXPECT_LT(second.totalNs(), first.totalNs());
    // A stored instant from the future (never in correct use) gives zero, not a wrap-around.
    Instant future{Instant::now().counterNs + 1000000000};
    Interval none = take_elapsed(future);
    EXPECT_EQ(none.seconds, 0u);
    EXPECT_EQ(none.nanoseconds, 0u);
}

TEST(MonotonicClock, ThreadsAgreeOnOneScale) {
    std::vector<uint64_t> readings(8);
    std::vector<std::thread> threads;
    uint64_t before = now_ns();
    // Each thread writes its own element, so no lock is needed; i is copied because the loop keeps
    // changing it.
    for (size_t i = 0; i < readings.size(); ++i) threads.emplace_back([&, i] { readings[i] = now_ns(); });
    // Joining first makes the writes visible here and puts the closing reading after them.
    for (auto& t : threads) t.join();
    uint64_t after = now_ns();
    for (uint64_t r : readings) {
        EXPECT_GE(r, before);
        EXPECT_LE(r, after);
    }
}

}  // namespace
