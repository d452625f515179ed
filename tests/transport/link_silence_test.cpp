#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "config/log_capture.h"
#include "transport/link_silence.h"

namespace Mirn::Transport {
namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kS = 1'000 * kMs;

// A link on a clock of the test's own: its peer sends every 100 ms from t = 1 s on; the link
// worker looks once a second from `lookPhase` on. Between `stopFrom` and `stopTo` the path carries
// nothing (a drop) or, with `ownStall`, this station stands still: nothing runs, neither the
// receive threads nor the looks, while the peer's datagrams wait in the socket with their
// arrival stamps (up to `socketHoldsNs` of them; the rest are lost to the full socket).
struct SimulatedLink {
    int64_t stopFrom = 0;
    int64_t stopTo = 0;
    int64_t lookPhase = 0;
    bool ownStall = false;
    int64_t socketHoldsNs = INT64_MAX;
};

std::vector<TestUtil::LogCapture::Entry> run_link(const SimulatedLink& run, const std::string& name) {
    TestUtil::LogCapture log;
    LinkArrivals arrivals;
    LinkSilence silence;
    const OwnStallCheck ownStall = [&](int64_t from, int64_t to) {
        if (!run.ownStall) return false;
        const int64_t overlap = std::min(to, run.stopTo) - std::max(from, run.stopFrom);
        return overlap > 0 && 2 * overlap >= to - from;
    };
    const int64_t end = run.stopTo + 10 * kS;
    std::vector<int64_t> waiting;  // stamped, not yet read: the station stood still
    int64_t nextDatagram = 1 * kS;
    for (int64_t now = 0; now <= end; now += 10 * kMs) {
        const bool stopped = now >= run.stopFrom && now < run.stopTo;
        if (now >= nextDatagram) {
            if (!stopped) arrivals.note(nextDatagram);
            else if (run.ownStall && nextDatagram - run.stopFrom <= run.socketHoldsNs) waiting.push_back(nextDatagram);
            nextDatagram += 100 * kMs;
        }
        if (stopped && run.ownStall) continue;
        if (now >= run.lookPhase && (now - run.lookPhase) % kS == 0) {
            // After a stand-still the look may come before the receive thread has read the socket.
            silence.observe(name, arrivals, now, ownStall);
        }
        for (int64_t stamp : waiting) arrivals.note(stamp);
        waiting.clear();
    }
    return log.entries();
}

int count(const std::vector<TestUtil::LogCapture::Entry>& entries, const std::string& text) {
    int n = 0;
    for (const auto& e : entries) n += e.line.find(text) != std::string::npos ? e.count : 0;
    return n;
}

double return_figure(const std::vector<TestUtil::LogCapture::Entry>& entries) {
    const std::string back = "receives again after ";
    for (const auto& e : entries) {
        const size_t at = e.line.find(back);
        if (at != std::string::npos) return std::atof(e.line.c_str() + at + back.size());
    }
    return -1;
}

TEST(LinkSilence, EveryDropOverTheThresholdIsSaidOnceWithItsLength) {
    // The silence runs from the last datagram before the drop to the first after it: the drop's
    // length rounded up to the peer's 100 ms, whatever the look's phase, and also when the drop
    // ended between two looks.
    for (const int64_t dropMs : {2'650, 3'000, 3'400, 10'000, 60'000}) {
        for (const int64_t phaseMs : {0, 250, 500, 750, 990}) {
            const std::string name = "L" + std::to_string(dropMs) + "/" + std::to_string(phaseMs);
            const SimulatedLink run{5 * kS + 30 * kMs, 5 * kS + 30 * kMs + dropMs * kMs, phaseMs * kMs};
            const auto entries = run_link(run, name);
            SCOPED_TRACE(name);
            EXPECT_EQ(count(entries, "has received nothing for "), 1);
            EXPECT_EQ(count(entries, "receives again after "), 1);
            const double expected = static_cast<double>(dropMs + 100) / 1000.0;
            EXPECT_NEAR(return_figure(entries), expected, 0.15);
        }
    }
}

TEST(LinkSilence, ShortGapsAndALinkNeverHeardAreNotSaid) {
    for (const int64_t phaseMs : {0, 500}) {
        const auto entries = run_link(SimulatedLink{5 * kS, 5 * kS + 2'300 * kMs, phaseMs * kMs}, "short");
        EXPECT_EQ(count(entries, "short"), 0);
    }
    // Nothing ever arrived: not said, however long.
    TestUtil::LogCapture log;
    LinkSilence silence;
    LinkArrivals none;
    for (int64_t now = 0; now < 20 * kS; now += kS) silence.observe("never", none, now, nullptr);
    EXPECT_EQ(log.count("never"), 0);
}

TEST(LinkSilence, TheStationsOwnStandStillIsNotTheLinks) {
    for (const int64_t phaseMs : {0, 330, 660}) {
        // The datagrams waited in the socket: no gap at all in their arrivals.
        const auto kept = run_link(SimulatedLink{5 * kS + 50 * kMs, 12 * kS + 50 * kMs, phaseMs * kMs, true}, "kept");
        EXPECT_EQ(count(kept, "kept"), 0) << phaseMs;
        // The socket held only the first second of them: a gap of the station's own making.
        const auto overflowed = run_link(SimulatedLink{5 * kS + 50 * kMs, 12 * kS + 50 * kMs, phaseMs * kMs, true, 1'050 * kMs}, "full");
        EXPECT_EQ(count(overflowed, "has received nothing"), 0) << phaseMs;
        EXPECT_EQ(count(overflowed, "receives again"), 0) << phaseMs;
        EXPECT_EQ(count(overflowed, "full took nothing for 6.0 s while this station itself stood still"), 1) << phaseMs;
    }
}

// A look that comes while a receive thread lags says a silence of 2.6 s; the datagrams it then
// reads arrived 2.4 s after the last one before, less than the threshold apart. The silence said
// still ends with the first of them, and the link's next drop is said anew with its own length.
TEST(LinkSilence, ASilenceSaidWhileAReceiveThreadLaggedEndsWithTheFirstArrivalAfterIt) {
    TestUtil::LogCapture log;
    LinkArrivals arrivals;
    LinkSilence silence;
    for (int64_t t = 1 * kS; t <= 5 * kS; t += 100 * kMs) arrivals.note(t);
    silence.observe("lagged", arrivals, 7'600 * kMs, nullptr);  // 2.6 s after the last arrival
    EXPECT_TRUE(silence.silent());
    // Read now, stamped 7.4 s and on: 2.4 s after the last one.
    for (int64_t t = 7'400 * kMs; t <= 9 * kS; t += 100 * kMs) arrivals.note(t);
    silence.observe("lagged", arrivals, 9 * kS, nullptr);
    EXPECT_FALSE(silence.silent());
    EXPECT_EQ(log.count("Link lagged receives again after 2.4 s of silence"), 1) << log.dump();
    // A later drop of 3 s is said with its own length.
    for (int64_t t = 12 * kS; t <= 13 * kS; t += 100 * kMs) arrivals.note(t);
    silence.observe("lagged", arrivals, 13 * kS, nullptr);
    EXPECT_EQ(log.count("Link lagged receives again after 3.0 s of silence"), 1) << log.dump();
    EXPECT_EQ(log.count("Link lagged has received nothing for "), 2) << log.dump();
}

TEST(LinkArrivals, GapsAreTheStretchesBetweenArrivals) {
    LinkArrivals arrivals;
    EXPECT_FALSE(arrivals.take().lastNs);
    arrivals.note(1 * kS);
    arrivals.note(2 * kS);
    arrivals.note(5 * kS);       // 3 s after the one before
    arrivals.note(4 * kS);       // late from another connection: older than the newest
    arrivals.note(5'100 * kMs);
    const LinkArrivals::Look look = arrivals.take();
    EXPECT_EQ(look.lastNs, 5'100 * kMs);
    ASSERT_EQ(look.gaps.size(), 1u);
    EXPECT_EQ(look.gaps[0].fromNs, 2 * kS);
    EXPECT_EQ(look.gaps[0].toNs, 5 * kS);
    EXPECT_TRUE(arrivals.take().gaps.empty());
}

}  // namespace
}  // namespace Mirn::Transport
