// Frame statistics with a real GL context: phase timings, the skipped first frame, the
// frame-time monitor and named timings.

#include <gtest/gtest.h>

#include <thread>

#include "generated_settings/mirn_settings.h"
#include "services/statistics.h"
#include "support/gl_test_context.h"

namespace Mirn {
namespace {

using namespace std::chrono_literals;

class Stats : public ::testing::Test {
protected:
    void SetUp() override {
        if (!gl_.ok()) GTEST_SKIP() << gl_.error();
        stats_ = Statistics::New::create(ApplicationType::Player, 8);
    }
    void TearDown() override { stats_ = Statistics(); }

    // One frame whose phases take the given milliseconds.
    void frame(int syncMs, int updateMs, int drawMs, int guiMs, const Config::StatisticsSettings& monitor = {}) {
        stats_.signalStartOfFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(syncMs));
        stats_.signalSyncDone();
        std::this_thread::sleep_for(std::chrono::milliseconds(updateMs));
        stats_.signalUpdateDone();
        std::this_thread::sleep_for(std::chrono::milliseconds(drawMs));
        stats_.signalDrawDone();
        std::this_thread::sleep_for(std::chrono::milliseconds(guiMs));
        stats_.signalGuiDone();
        stats_.signalEndOfFrame(monitor);
    }

    TestUtil::GlTestContext gl_;
    Statistics stats_;
};

TEST_F(Stats, PhasesAreMeasuredBetweenTheirSignals) {
    frame(1, 1, 1, 1);
    EXPECT_EQ(stats_.historyCount(), 0);  // the first frame is not a complete one
    frame(5, 30, 10, 20);
    ASSERT_EQ(stats_.historyCount(), 1);
    const FrameTimings t = stats_.lastTimings();
    // Lower bounds are exact (sleeps last at least that long); upper bounds allow a loaded machine.
    EXPECT_GE(t.sync, 0.005);
    EXPECT_GE(t.update, 0.030);
    EXPECT_GE(t.draw, 0.010);
    EXPECT_GE(t.gui, 0.020);
    EXPECT_EQ(t.encode, 0.0);  // the operator program has no encode phase
    EXPECT_LT(t.update, 0.030 + 0.2);
    EXPECT_NEAR(t.frame, t.sync + t.update + t.draw + t.gui, 0.01);
    EXPECT_GE(t.gpuDraw, 0.0);
    EXPECT_NEAR(stats_.smoothedFrameMs(), t.frame * 1000.0, 0.01);  // first value taken as is
    EXPECT_GT(stats_.renderThreadLoad(), 0.0);
}

// The interface draws the rate while the first frame is drawn: before a frame is timed there is
// none (1000 / the starting -1 read "-1000"), after it the rate of the timed frame.
TEST_F(Stats, TheFrameRateIsNoneUntilAFrameHasBeenTimed) {
    EXPECT_FALSE(stats_.fps().has_value());
    frame(1, 1, 1, 1);  // skipped: not a complete frame
    EXPECT_FALSE(stats_.fps().has_value());
    frame(5, 5, 5, 5);
    ASSERT_TRUE(stats_.fps().has_value());
    EXPECT_NEAR(*stats_.fps(), 1000.0f / stats_.smoothedFrameMs(), 0.01f);
    EXPECT_GT(*stats_.fps(), 0.0f);
}

TEST_F(Stats, HistoryKeepsItsCapacity) {
    for (int i = 0; i < 12; ++i) frame(0, 0, 0, 0);
    EXPECT_EQ(stats_.historyCount(), 8);
}

TEST_F(Stats, MonitorCountsFramesStrictlyOverTheThreshold) {
    Config::StatisticsSettings monitor;
    monitor.frame_time_monitor = true;
    monitor.frame_time_monitor_threshold_ms = 100000.0f;  // no frame of this test is that slow
    frame(0, 0, 0, 0, monitor);
    frame(0, 0, 0, 0, monitor);
    EXPECT_EQ(stats_.overrunCount(), 0);
    monitor.frame_time_monitor_threshold_ms = 5.0f;
    frame(0, 10, 0, 0, monitor);
    EXPECT_EQ(stats_.overrunCount(), 1);
    monitor.frame_time_monitor = false;
    frame(0, 10, 0, 0, monitor);
    EXPECT_EQ(stats_.overrunCount(), 1);
    stats_.resetOverrunCount();
    EXPECT_EQ(stats_.overrunCount(), 0);
}

TEST_F(Stats, NamedTimingsKeepAtMostTheHistoryAndGoStale) {
    for (int i = 0; i < 20; ++i) stats_.addTiming("plugin a", i * 0.001);
    stats_.addTiming("plugin b", 0.5);
    ASSERT_EQ(stats_.namedTimings().size(), 2u);
    EXPECT_EQ(stats_.namedTimings()[0].samples.size(), 8u);
    EXPECT_DOUBLE_EQ(stats_.namedTimings()[0].samples.front(), 0.012);  // the oldest went first
    stats_.dropStaleTimings();
    EXPECT_EQ(stats_.namedTimings().size(), 2u);
    std::this_thread::sleep_for(1100ms);
    stats_.addTiming("plugin b", 0.5);
    stats_.dropStaleTimings();
    ASSERT_EQ(stats_.namedTimings().size(), 1u);
    EXPECT_EQ(stats_.namedTimings()[0].name, "plugin b");
}

}  // namespace
}  // namespace Mirn
