// The rules that keep the view's page alive, on a clock of the test's own: a page whose web
// process ended is reloaded at once, then after 1, 2, 4 ... s up to 30 s while it keeps failing,
// from "at once" again after a minute of health; an unanswered probe makes the page
// unresponsive after 5 s and its process is ended 5 s later unless it answers again; the asking
// begins once a web process holds the page, not while one is still starting.

#include <gtest/gtest.h>

#include <vector>

#include "plugins/webview/child_process/page_watch.h"

namespace Mirn::Webview {
namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kS = 1000 * kMs;

// The first time from `from` on (10 ms steps) at which the watch reloads; -1 within `limit`.
int64_t reload_time(PageWatch& watch, int64_t from, int64_t limit) {
    for (int64_t t = from; t <= from + limit; t += 10 * kMs) {
        if (watch.poll(t, false).reload) return t;
    }
    return -1;
}

TEST(WebviewPageWatch, EndedProcessesAreReloadedAfterABoundedBackOffThatAGoodRunResets) {
    PageWatch watch;
    int64_t now = 100 * kS;
    // Failures within a minute of their reload: at once, 1, 2, 4, 8, 16, 30, 30 s.
    const std::vector<int64_t> delays = {0, 1 * kS, 2 * kS, 4 * kS, 8 * kS, 16 * kS, 30 * kS, 30 * kS};
    for (size_t i = 0; i < delays.size(); ++i) {
        SCOPED_TRACE(i);
        watch.processEnded(i % 2 == 0 ? PageEnd::Crashed : PageEnd::OverMemoryLimit, now);
        EXPECT_EQ(watch.reloadDelay(), delays[i]);
        const int64_t at = reload_time(watch, now, 31 * kS);
        ASSERT_GE(at, 0);
        EXPECT_EQ(at - now, delays[i]);
        EXPECT_TRUE(watch.loadFinished(at + 100 * kMs)) << "the page is back: report it shown";
        EXPECT_FALSE(watch.loadFinished(at + 200 * kMs)) << "only once";
        now = at + 5 * kS;
    }
    // A minute of health: the next failure is reloaded at once again.
    now += 60 * kS;
    watch.processEnded(PageEnd::Crashed, now);
    EXPECT_EQ(reload_time(watch, now, kS), now);
    // Nothing is probed while the process is gone.
    watch.processEnded(PageEnd::Crashed, now + kS);
    EXPECT_FALSE(watch.poll(now + kS, true).probe);
}

TEST(WebviewPageWatch, AnUnansweredProbeMakesThePageUnresponsiveThenItsProcessIsEnded) {
    PageWatch watch;
    int64_t t = 0;
    watch.loadCommitted(t);
    // Probes every 2 s while answered, the first 2 s after the page came into its process.
    EXPECT_FALSE(watch.poll(t, true).probe);
    t += 2 * kS;
    EXPECT_TRUE(watch.poll(t, true).probe);
    EXPECT_FALSE(watch.poll(t + kS, true).probe) << "one probe at a time";
    EXPECT_FALSE(watch.probeAnswered(t + 10 * kMs));
    EXPECT_FALSE(watch.poll(t + kS, true).probe);
    EXPECT_TRUE(watch.poll(t + 2 * kS + 10 * kMs, true).probe);
    t += 2 * kS + 10 * kMs;
    // No answer: unresponsive once more than 5 s passed, reported once.
    EXPECT_FALSE(watch.poll(t + 5 * kS, true).nowUnresponsive);
    const PageWatch::Steps late = watch.poll(t + 5 * kS + kMs, true);
    EXPECT_TRUE(late.nowUnresponsive);
    EXPECT_FALSE(late.endProcess);
    EXPECT_FALSE(watch.poll(t + 6 * kS, true).nowUnresponsive);
    // It answers within the grace: shown again, nothing ended.
    EXPECT_TRUE(watch.probeAnswered(t + 7 * kS));
    EXPECT_FALSE(watch.poll(t + 12 * kS, true).endProcess);

    // The engine says so too: the grace runs from its word; 5 s later the process is ended once.
    t += 20 * kS;
    watch.engineResponsive(false, t);
    EXPECT_TRUE(watch.poll(t, true).nowUnresponsive);
    EXPECT_FALSE(watch.poll(t + 4 * kS, true).endProcess);
    EXPECT_TRUE(watch.poll(t + 5 * kS, true).endProcess);
    EXPECT_FALSE(watch.poll(t + 6 * kS, true).endProcess);
    // Its end is a failure like any other: reloaded, and shown when loaded.
    watch.processEnded(PageEnd::EndedByUs, t + 6 * kS);
    EXPECT_TRUE(watch.poll(t + 6 * kS, true).reload);
    EXPECT_TRUE(watch.loadFinished(t + 7 * kS));
}

// A web process that takes longer than the probe's timeout and its grace to start (the first
// page's, or a reload's after a crash) is not a page that stopped answering: nothing is asked,
// reported or ended until its load commits, and the engine's word on the starting process does
// not count. Then the rules of a running page hold.
TEST(WebviewPageWatch, AWebProcessThatIsSlowToStartIsNeitherReportedNorEnded) {
    for (const bool afterACrash : {false, true}) {
        SCOPED_TRACE(afterACrash ? "the reload after a crash" : "the first page");
        PageWatch watch;
        int64_t t = 0;
        if (afterACrash) {
            watch.loadCommitted(t);
            watch.processEnded(PageEnd::Crashed, t + kS);
            t += kS;
            ASSERT_TRUE(watch.poll(t, true).reload);
        }
        watch.engineResponsive(false, t + kS);
        for (int64_t at = t; at <= t + 30 * kS; at += 100 * kMs) {
            const PageWatch::Steps steps = watch.poll(at, true);
            ASSERT_FALSE(steps.probe || steps.nowUnresponsive || steps.endProcess) << (at - t) / kMs << " ms";
        }
        t += 30 * kS;
        watch.loadCommitted(t);
        EXPECT_FALSE(watch.poll(t, true).nowUnresponsive) << "what was said of the start is forgotten";
        EXPECT_TRUE(watch.poll(t + 2 * kS, true).probe);
        EXPECT_EQ(watch.loadFinished(t + 3 * kS), afterACrash) << "a fault ends with the load after it";
        EXPECT_TRUE(watch.poll(t + 5 * kS, true).probe);
        EXPECT_TRUE(watch.poll(t + 10 * kS + kMs, true).nowUnresponsive) << "unanswered once it runs";
        EXPECT_TRUE(watch.poll(t + 15 * kS + kMs, true).endProcess);
    }
}

}  // namespace
}  // namespace Mirn::Webview
