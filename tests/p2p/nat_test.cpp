// Whole set-up attempts across network address translation, in network namespaces the test
// builds and removes: a "wan" namespace with coturn as the STUN server on 203.0.113.1, NAT
// namespaces doing nftables masquerade (endpoint-independent) or masquerade random-fully
// (symmetric), each dropping unsolicited datagrams from the WAN like a home router, and hosts
// behind them. The two ends run in this process, each on a thread that
// entered its host's namespace; their base link is the in-process set-up message carrier.
// Skipped with the reason when namespaces, nftables or coturn are not available (not root).

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "p2p/direct_path.h"
#include "p2p/stun_query.h"
#include "p2p_test_peers.h"
#include "support/media_tools.h"
#include "support/test_support.h"

namespace Mirn::P2p {
namespace {

using Test::LinkPair;

bool run(const std::vector<std::string>& argv) { return TestUtil::run_program(argv); }

class NatLab {
public:
    NatLab() : prefix_("mp2p" + std::to_string(getpid() % 100000) + "-") {}
    ~NatLab() {
        stun_.reset();
        for (const std::string& ns : namespaces_) run({"ip", "netns", "del", ns});
    }
    std::string ns(const std::string& name) const { return prefix_ + name; }

    // The WAN with its STUN server. False when namespaces cannot be made here.
    bool makeWan() {
        if (geteuid() != 0) return fail("not root: network namespaces need CAP_SYS_ADMIN");
        if (!add("wan")) return fail("ip netns add failed");
        if (!ip("wan", {"link", "add", "br0", "type", "bridge"}) || !ip("wan", {"addr", "add", "203.0.113.1/24", "dev", "br0"}) ||
            !ip("wan", {"link", "set", "br0", "up"})) {
            return fail("bridge set-up failed");
        }
        stun_ = std::make_unique<TestUtil::ChildProcess>(std::vector<std::string>{
            "ip", "netns", "exec", ns("wan"), "turnserver", "-n", "--stun-only", "--no-cli", "--no-tls", "--no-dtls",
            "--listening-ip=203.0.113.1", "--listening-port=3478", "--log-file=/dev/null", "--no-stdout-log",
            "--pidfile=/dev/null"});
        if (!stun_->started()) return fail("turnserver could not be started (apt-get install coturn)");
        return true;
    }

    // A NAT between the WAN (203.0.113.<wanHost>) and the LAN 10.<lan>.0.0/24.
    bool makeNat(const std::string& name, int wanHost, int lan, bool symmetric, int lossPercent = 0) {
        const std::string lanPrefix = "10." + std::to_string(lan) + ".0.";
        if (!add(name) ||
            !ip(name, {"link", "add", "wan", "type", "veth", "peer", "name", "to-" + name, "netns", ns("wan")}) ||
            !ip("wan", {"link", "set", "to-" + name, "master", "br0", "up"}) ||
            !ip(name, {"addr", "add", "203.0.113." + std::to_string(wanHost) + "/24", "dev", "wan"}) ||
            !ip(name, {"link", "set", "wan", "up"}) || !ip(name, {"link", "add", "brl", "type", "bridge"}) ||
            !ip(name, {"addr", "add", lanPrefix + "1/24", "dev", "brl"}) || !ip(name, {"link", "set", "brl", "up"}) ||
            !run({"ip", "netns", "exec", ns(name), "sysctl", "-qw", "net.ipv4.ip_forward=1"})) {
            return fail("NAT " + name + " set-up failed");
        }
        // A home router: masquerade out of the WAN port, and unsolicited datagrams from the WAN
        // dropped before connection tracking keeps them (an early peer packet must not take the
        // mapping the host's own first packet would get).
        std::string rules = "table ip nat {\n chain post {\n  type nat hook postrouting priority 100;\n"
                            "  oifname \"wan\" masquerade" + std::string(symmetric ? " fully-random" : "") + "\n }\n"
                            " chain pre {\n  type filter hook prerouting priority -150;\n"
                            "  iifname \"wan\" ct state new drop\n }\n}\n";
        if (lossPercent > 0) {
            rules += "table inet loss {\n chain lossy {\n  type filter hook forward priority 0;\n"
                     "  meta l4proto udp numgen random mod 100 < " + std::to_string(lossPercent) + " drop\n }\n}\n";
        }
        const std::string file = TestUtil::make_temp_dir("nft") + "/rules.nft";
        TestUtil::write_text(file, rules);
        if (!run({"ip", "netns", "exec", ns(name), "nft", "-f", file})) return fail("nftables rules refused");
        return true;
    }

    bool makeHost(const std::string& name, const std::string& nat, int lan, int host) {
        const std::string lanPrefix = "10." + std::to_string(lan) + ".0.";
        if (!add(name) || !ip(nat, {"link", "add", "to-" + name, "type", "veth", "peer", "name", "eth0", "netns", ns(name)}) ||
            !ip(nat, {"link", "set", "to-" + name, "master", "brl", "up"}) ||
            !ip(name, {"addr", "add", lanPrefix + std::to_string(host) + "/24", "dev", "eth0"}) ||
            !ip(name, {"link", "set", "eth0", "up"}) || !ip(name, {"route", "add", "default", "via", lanPrefix + "1"})) {
            return fail("host " + name + " set-up failed");
        }
        return true;
    }

    // Waits until coturn answers from the WAN namespace.
    bool stunReady() {
        auto probe = std::async(std::launch::async, [&] {
            if (!enter(ns("wan"))) return false;
            StopSignal stop;
            const auto bind = *SocketAddress::parse("203.0.113.1:0");
            for (int i = 0; i < 20; ++i) {
                if (query_wan_address(bind, "203.0.113.1:3478", Clock::now() + milliseconds(500), stop)) return true;
            }
            return false;
        });
        return probe.get() || fail("turnserver did not answer");
    }

    static bool enter(const std::string& name) {
        const int fd = open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool ok = setns(fd, CLONE_NEWNET) == 0;
        close(fd);
        return ok;
    }

    const std::string& why() const { return why_; }

private:
    bool add(const std::string& name) {
        if (!run({"ip", "netns", "add", ns(name)})) return false;
        namespaces_.push_back(ns(name));
        return ip(name, {"link", "set", "lo", "up"});
    }
    bool ip(const std::string& name, std::vector<std::string> args) {
        args.insert(args.begin(), {"ip", "-n", ns(name)});
        return run(args);
    }
    bool fail(std::string why) {
        why_ = std::move(why);
        return false;
    }
    std::string prefix_;
    std::vector<std::string> namespaces_;
    std::unique_ptr<TestUtil::ChildProcess> stun_;
    std::string why_;
};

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
    // punching packets. An attempt may fail; the next one (a second later) tries again.
    if (!lab.makeWan() || !lab.makeNat("nat1", 10, 1, false, 30) || !lab.makeNat("nat2", 20, 2, false) ||
        !lab.makeHost("h1", "nat1", 1, 2) || !lab.makeHost("h2", "nat2", 2, 2) || !lab.stunReady()) {
        GTEST_SKIP() << lab.why();
    }
    auto [a, b] = connect_ends(lab, "h1", "h2", 8);
    ASSERT_TRUE(a.record) << a.record.error.text();
    ASSERT_TRUE(b.record) << b.record.error.text();
    EXPECT_TRUE(a.verified);
    EXPECT_TRUE(b.verified);
}

}  // namespace
}  // namespace Mirn::P2p
