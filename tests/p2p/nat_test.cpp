// Whole set-up attempts across network address translation, in the network namespaces of
// nat_lab.h. The two ends run in this process, each on a thread that entered its host's
// namespace; their base link is the in-process set-up message carrier. Skipped with the reason
// when namespaces, nftables or coturn are not available (not root).

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "p2p/direct_path.h"
#include "p2p_test_peers.h"
#include "tests/p2p/nat_lab.h"

namespace Mirn::P2p {
namespace {

using Test::LinkPair;
using Test::NatLab;

struct EndResult {
    SetupResult<HolePunchRecord> record = SetupError::of(SetupError::Kind::Stopped);
    bool verified = false;
    int attempts = 0;
};

// Both ends run attempts (one second apart after a failure, at most `maxAttempts`) in their
// namespaces until each has a verified direct path.
std::pair<EndResult, EndResult> connect_ends(NatLab& lab, const std::string& hostA, const std::string& hostB,
                                             int maxAttempts) {
    LinkPair link;
    std::atomic<int> ended{0};
    // The link starts each new attempt on both ends together; two ends retrying on their own
    // clocks drift apart under load (one still queries STUN while the other waits for its
    // candidates), and every later attempt then fails on the set-up's bounded waits.
    std::barrier<> nextAttempt(2);
    auto end = [&](const std::string& host, const SetupChannel& channel, uint8_t key) {
        EndResult out;
        if (!NatLab::enter(lab.ns(host))) {
            nextAttempt.arrive_and_drop();
            return out;
        }
        AttemptInput input;
        input.bindIp = *SocketAddress::parse("0.0.0.0:0");
        input.settings.stunServer = "203.0.113.1:3478";
        input.ownPublicKey.inner.fill(key);
        input.encryptedLink = true;
        while (out.attempts < maxAttempts && ended.load() < 2) {
            if (out.attempts > 0) nextAttempt.arrive_and_wait();
            ++out.attempts;
            out.record = find_direct_path(input, channel, nullptr);
            if (out.record) {
                Test::DirectConnection connection(*out.record.value);
                out.verified = verify_path(connection.channel, out.record.value->local, milliseconds(5000));
                if (out.verified) {
                    // As the link would: keep answering on the direct path until the peer is done.
                    ++ended;
                    const Clock::time_point until = Clock::now() + std::chrono::seconds(5);
                    while (ended.load() < 2 && Clock::now() < until) {
                        answer_after_verification(connection.channel);
                        std::this_thread::sleep_for(milliseconds(5));
                    }
                    break;
                }
            }
            // Drop what is left of the failed attempt's messages; the peer starts over too.
            while (channel.inbox->tryTake().state == SetupInbox::State::Message) {
            }
            std::this_thread::sleep_for(milliseconds(1000));
        }
        if (!out.verified) ++ended;
        nextAttempt.arrive_and_drop();
        return out;
    };
    auto a = std::async(std::launch::async, [&] { return end(hostA, link.a, 1); });
    auto b = std::async(std::launch::async, [&] { return end(hostB, link.b, 2); });
    return {a.get(), b.get()};
}

bool starts_with(const SocketAddress& a, const char* prefix) { return a.toString().rfind(prefix, 0) == 0; }

TEST(NatTraversal, SameLanLocalCandidatesWin) {
    NatLab lab;
    if (!lab.makeWan() || !lab.makeNat("nat1", 10, 1, false) || !lab.makeHost("h1", "nat1", 1, 2) ||
        !lab.makeHost("h3", "nat1", 1, 3) || !lab.stunReady()) {
        GTEST_SKIP() << lab.why();
    }
    auto [a, b] = connect_ends(lab, "h1", "h3", 1);
    ASSERT_TRUE(a.record) << a.record.error.text();
    ASSERT_TRUE(b.record) << b.record.error.text();
    EXPECT_TRUE(a.verified);
    EXPECT_TRUE(b.verified);
    // The NAT does not hairpin: the WAN pair fails and the LAN addresses win.
    EXPECT_EQ(a.record.value->remote, *SocketAddress::parse(b.record.value->local.toString()));
    EXPECT_TRUE(starts_with(a.record.value->remote, "10.1.0.3:")) << a.record.value->remote.toString();
    EXPECT_TRUE(starts_with(b.record.value->remote, "10.1.0.2:")) << b.record.value->remote.toString();
}

TEST(NatTraversal, BothBehindMasqueradeReachADirectWanPath) {
    NatLab lab;
    if (!lab.makeWan() || !lab.makeNat("nat1", 10, 1, false) || !lab.makeNat("nat2", 20, 2, false) ||
        !lab.makeHost("h1", "nat1", 1, 2) || !lab.makeHost("h2", "nat2", 2, 2) || !lab.stunReady()) {
        GTEST_SKIP() << lab.why();
    }
    // MIRN_P2P_TIMING_RUNS=20 measures the time to a verified direct path over 20 attempts.
    const char* runsText = std::getenv("MIRN_P2P_TIMING_RUNS");
    const int runs = runsText ? std::max(1, std::atoi(runsText)) : 2;
    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        const Clock::time_point start = Clock::now();
        auto [a, b] = connect_ends(lab, "h1", "h2", 1);
        seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        ASSERT_TRUE(a.record) << a.record.error.text();
        ASSERT_TRUE(b.record) << b.record.error.text();
        EXPECT_TRUE(a.verified);
        EXPECT_TRUE(b.verified);
        // Each end reaches the other through the other's NAT.
        EXPECT_TRUE(starts_with(a.record.value->remote, "203.0.113.20:")) << a.record.value->remote.toString();
        EXPECT_TRUE(starts_with(b.record.value->remote, "203.0.113.10:")) << b.record.value->remote.toString();
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("Time to a verified direct path over masquerade NATs: median %.3f s of %d (min %.3f, max %.3f)\n",
                seconds[seconds.size() / 2], runs, seconds.front(), seconds.back());
}

TEST(NatTraversal, SymmetricNatStaysOnTheBasePath) {
    NatLab lab;
    if (!lab.makeWan() || !lab.makeNat("nat1", 10, 1, false) || !lab.makeNat("nat2", 20, 2, true) ||
        !lab.makeHost("h1", "nat1", 1, 2) || !lab.makeHost("h2", "nat2", 2, 2) || !lab.stunReady()) {
        GTEST_SKIP() << lab.why();
    }
    auto [a, b] = connect_ends(lab, "h1", "h2", 2);
    EXPECT_FALSE(a.record);
    EXPECT_FALSE(b.record);
    EXPECT_EQ(a.attempts, 2);
    EXPECT_EQ(a.record.error.text(), "Failed to hole punch connection to P2P candidate");
}

TEST(NatTraversal, ThirtyPercentLossDuringSetUp) {
    NatLab lab;
    // One NAT drops 30% of the UDP datagrams it forwards, both ways: STUN requests, probes and
    // punching packets. An attempt may fail; the next one (a second later) tries again. About half
    // the attempts fail here (an end that completes its punch stops answering, so a lost last Ack
    // leaves the other end without one), so the bound is 20 attempts: 8 failed in a row once in
    // some hundred runs, 20 would once in a million.
    if (!lab.makeWan() || !lab.makeNat("nat1", 10, 1, false, 30) || !lab.makeNat("nat2", 20, 2, false) ||
        !lab.makeHost("h1", "nat1", 1, 2) || !lab.makeHost("h2", "nat2", 2, 2) || !lab.stunReady()) {
        GTEST_SKIP() << lab.why();
    }
    auto [a, b] = connect_ends(lab, "h1", "h2", 20);
    ASSERT_TRUE(a.record) << a.record.error.text() << " (" << a.attempts << " attempts)";
    ASSERT_TRUE(b.record) << b.record.error.text() << " (" << b.attempts << " attempts)";
    EXPECT_TRUE(a.verified);
    EXPECT_TRUE(b.verified);
    std::printf("a verified direct path under 30%% loss after %d attempts\n", a.attempts);
}

}  // namespace
}  // namespace Mirn::P2p
