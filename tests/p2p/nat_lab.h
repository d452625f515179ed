#pragma once
// A small internet in network namespaces that a test builds and removes: a "wan" namespace with
// coturn as the STUN server on 203.0.113.1:3478, NAT namespaces doing nftables masquerade
// (endpoint-independent) or masquerade random-fully (symmetric), each dropping unsolicited
// datagrams from the WAN like a home router, and hosts behind them (10.<lan>.0.<host>). A thread
// enters a namespace with enter(); sockets and threads it makes from then on live there. Every
// step reports false with the reason in why() when namespaces, nftables or coturn are not
// available (not root), so that the test can skip.

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "p2p/stun_query.h"
#include "support/media_tools.h"
#include "support/test_support.h"

namespace Mirn::P2p::Test {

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
        return nft(name, rules) || fail("nftables rules refused");
    }

    // Loads nftables rules into a namespace of the lab (also later, to change a running path).
    bool nft(const std::string& name, const std::string& rules) {
        const std::string file = TestUtil::make_temp_dir("nft") + "/rules.nft";
        TestUtil::write_text(file, rules);
        return run({"ip", "netns", "exec", ns(name), "nft", "-f", file});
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
    static bool run(const std::vector<std::string>& argv) { return TestUtil::run_program(argv); }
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

}  // namespace Mirn::P2p::Test
