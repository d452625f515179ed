// Links that move to a direct peer-to-peer path: two network managers whose encrypted links
// (WireGuard tunnels, key-pair files) reach each other through a relay, run the set-up over it
// and then send on the verified direct path; on 127.0.0.1 with an in-process STUN server, and
// through two masquerade NATs in network namespaces (nat_lab.h) with coturn, where the direct
// path is then black-holed with nftables: the links fall back to the relay within the
// supervision time-out and try again. The namespace tests skip with the reason where namespaces
// are not available (not root).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "tests/p2p/nat_lab.h"
#include "tests/p2p/p2p_test_peers.h"
#include "tests/transport/link_records.h"
#include "tests/transport/pair_relay.h"
#include "transport/link_p2p.h"
#include "transport/network_manager.h"

namespace Mirn::Transport {
namespace {

using namespace std::chrono_literals;
using TestSupport::encrypted;
using TestSupport::initiator;
using TestSupport::KeyFolder;
using TestSupport::PairRelay;
using TestSupport::wait_until;
using Kind = P2pStatus::Kind;

TEST(PeerToPeerLink, DirectPathLivenessBounds) {
    constexpr int64_t s = 1'000'000'000;
    struct Case {
        int64_t base, direct, now;
        bool alive;
    } cases[] = {
        {10 * s, 10 * s, 10 * s, true},
        {15 * s, 10 * s, 15 * s, true},          // the direct path exactly 5 s behind the base
        {15 * s + 1, 10 * s, 15 * s + 1, false},  // 1 ns more
        {10 * s, 10 * s, 15 * s, true},          // both silent for exactly 5 s
        {10 * s, 10 * s, 15 * s + 1, false},
        {10 * s, 12 * s, 17 * s, true},          // the base silent longer than the direct path
        {0, 12 * s, 17 * s + 1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(direct_path_alive(c.base, c.direct, c.now), c.alive) << c.base << " " << c.direct << " " << c.now;
    }
}

std::string host_of(const SocketAddress& address) {
    const std::string text = address.toString();
    return text.substr(0, text.rfind(':'));
}

// An initiator towards the relay, encrypted, with peer-to-peer on.
Config::LinkSettings p2p_link(const SocketAddress& relay, const std::string& bindIp, const std::string& stun,
                              const std::string& keyFile, const std::string& peerKey, const std::string& inner,
                              const std::string& peerInner) {
    Config::LinkSettings s = encrypted(initiator(relay.port()), keyFile, peerKey, inner, peerInner);
    s.destination_ip = host_of(relay);
    s.bind_ip = bindIp;
    s.p2p_settings.enable = true;
    s.p2p_settings.stun_server = stun;
    return s;
}

// A manager made on a thread inside `ns` (none: this one): its threads, and so its sockets,
// live in that namespace.
std::unique_ptr<NetworkManager> manager_in(const std::string& ns, const std::string& folder) {
    return std::async(std::launch::async, [&]() -> std::unique_ptr<NetworkManager> {
               if (!ns.empty() && !P2p::Test::NatLab::enter(ns)) return nullptr;
               NetworkManager::Options options;
               options.projectFolder = folder;
               return NetworkManager::New::create(std::move(options));
           })
        .get();
}

// Both ends send a feedback datagram every 50 ms, as a station and a streamer do, so their
// links route datagrams (which is when a lost direct path is noticed).
class Pump {
public:
    Pump(NetworkManager& a, NetworkManager& b) : Pump(std::vector<NetworkManager*>{&a, &b}) {}
    explicit Pump(std::vector<NetworkManager*> managers) {
        thread_ = std::thread([this, managers = std::move(managers)] {
            const uint8_t payload[8] = {1, 2, 3, 4, 5, 6, 7, 8};
            while (!stop_.load()) {
                for (NetworkManager* m : managers) m->sendPacket(payload, sizeof payload, NetworkPacketType::Feedback);
                std::this_thread::sleep_for(50ms);
            }
        });
    }
    ~Pump() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A datagram from the peer arrives within `timeout` after what was queued before is dropped.
bool hears_peer(NetworkManager& m, std::chrono::milliseconds timeout = 2s) {
    while (m.tryReceivePacket(NetworkPacketType::Feedback)) {
    }
    return m.receivePacket(NetworkPacketType::Feedback, timeout).has_value();
}

struct Ends {
    std::unique_ptr<NetworkManager> a, b;
    Config::LinkSettings linkA, linkB;
    P2pStatus statusA() const { return a->p2pStatus(linkA.uuid); }
    P2pStatus statusB() const { return b->p2pStatus(linkB.uuid); }
    bool established() const { return statusA().kind == Kind::Established && statusB().kind == Kind::Established; }
};

// Managers in `nsA` / `nsB` with p2p links through the relay, keyed by new key-pair files in
// `keys`; true once both links exist.
bool make_ends(Ends& ends, KeyFolder& keys, const PairRelay& relay, const std::string& stun, const std::string& nsA,
               const std::string& nsB, const std::string& bindIp) {
    const std::string keyA = keys.add("a.json");
    const std::string keyB = keys.add("b.json");
    ends.a = manager_in(nsA, keys.path());
    ends.b = manager_in(nsB, keys.path());
    if (!ends.a || !ends.b) return false;
    ends.linkA = p2p_link(relay.addressA(), bindIp, stun, "a.json", keyB, "10.99.0.1", "10.99.0.2");
    ends.linkB = p2p_link(relay.addressB(), bindIp, stun, "b.json", keyA, "10.99.0.2", "10.99.0.1");
    EXPECT_TRUE(ends.a->addLink(ends.linkA));
    EXPECT_TRUE(ends.b->addLink(ends.linkB));
    return wait_until([&] { return ends.a->linkCount() == 1 && ends.b->linkCount() == 1; });
}

// Two managers on 127.0.0.1, a relay and a STUN server that reports every sender as it is.
struct LoopbackEnds {
    // `stunAddress`: another server instead of the lab's own.
    bool build(const std::string& stunAddress = {}) {
        return stun.started() && relay.started() &&
               make_ends(ends, keys, relay, stunAddress.empty() ? stun.address() : stunAddress, "", "", "127.0.0.1");
    }
    KeyFolder keys;
    P2p::Test::StunTestServer stun{[](const P2p::Stun::Message& request, const SocketAddress& from) {
        return std::vector<std::vector<uint8_t>>{P2p::Test::StunTestServer::success(request.transactionId, from)};
    }};
    PairRelay relay{*SocketAddress::parse("127.0.0.1:0"), *SocketAddress::parse("127.0.0.1:0")};
    Ends ends;
};

TEST(PeerToPeerLink, EncryptedLinksMoveToADirectPathThatNoLongerNeedsTheRelay) {
    LoopbackEnds loop;
    ASSERT_TRUE(loop.build());
    Ends& ends = loop.ends;
    PairRelay& relay = loop.relay;
    Pump pump(*ends.a, *ends.b);
    ASSERT_TRUE(wait_until([&] { return ends.established(); }, 30s))
        << ends.statusA().text() << " / " << ends.statusB().text();

    // Each end names the other's end of the one path.
    const P2pStatus a = ends.statusA();
    const P2pStatus b = ends.statusB();
    ASSERT_TRUE(a.addresses && b.addresses);
    EXPECT_EQ(a.addresses->second, b.addresses->first);
    EXPECT_EQ(b.addresses->second, a.addresses->first);
    EXPECT_EQ(a.text(), "Established connection:\n" + a.addresses->first.toString() + " <-> " +
                            a.addresses->second.toString());
    // The direct path's tunnel has completed its handshake.
    EXPECT_TRUE(ends.a->timeSinceLastHandshake(ends.linkA.uuid));

    // The relay stops forwarding: the data goes on over the direct path, which stays chosen.
    relay.setForwarding(false);
    const uint64_t forwarded = relay.forwarded();
    EXPECT_TRUE(hears_peer(*ends.a));
    EXPECT_TRUE(hears_peer(*ends.b));
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(hears_peer(*ends.a));
    EXPECT_TRUE(ends.established());
    // The link counts as heard from: its direct connection delivers.
    EXPECT_LT(*ends.a->nanosecondsSinceLastReceive(ends.linkA.uuid), 500'000'000);
    EXPECT_EQ(relay.forwarded(), forwarded);

    // A soft update keeps the link and its direct path, and leaves no "Creating link..." behind.
    const uint32_t index = *ends.a->linkIndex(ends.linkA.uuid);
    ASSERT_TRUE(ends.a->updateLink(ends.linkA, true));
    EXPECT_TRUE(wait_until([&] { return ends.a->linkError(ends.linkA.uuid).code == 0; }))
        << ends.a->linkError(ends.linkA.uuid).text;
    EXPECT_EQ(ends.a->linkIndex(ends.linkA.uuid), index);
    EXPECT_TRUE(ends.established()) << ends.statusA().text();
    EXPECT_TRUE(hears_peer(*ends.b));
}

// Every status a link shows within `timeout`, until `until` is among them.
std::set<Kind> statuses_until(const std::function<P2pStatus()>& status, Kind until, std::chrono::milliseconds timeout) {
    std::set<Kind> seen;
    wait_until(
        [&] {
            seen.insert(status().kind);
            return seen.count(until) > 0;
        },
        timeout);
    return seen;
}

TEST(PeerToPeerLink, APeerThatFallsSilentIsDroppedAndSoughtAgain) {
    LoopbackEnds loop;
    ASSERT_TRUE(loop.build());
    Ends& ends = loop.ends;
    {
        Pump both(*ends.a, *ends.b);
        ASSERT_TRUE(wait_until([&] { return ends.established(); }, 30s));
    }
    // The peer goes away with both paths; the link keeps sending.
    ends.b.reset();
    Pump one({ends.a.get()});
    const auto gone = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_until([&] { return ends.statusA().kind != Kind::Established; }, 12s));
    const auto silent = std::chrono::steady_clock::now() - gone;
    EXPECT_GE(silent, 4500ms);
    EXPECT_LE(silent, 9s);
    // Its base tunnel had a session, so a new set-up starts at once; nobody answers it.
    const std::set<Kind> seen = statuses_until([&] { return ends.statusA(); }, Kind::Negotiating, 5s);
    EXPECT_TRUE(seen.count(Kind::Negotiating)) << ends.statusA().text();
    EXPECT_FALSE(seen.count(Kind::Established));
}

TEST(PeerToPeerLink, RemovingALinkEndsItsSetUpAtOnce) {
    // The STUN server never answers: the set-up waits there when the link is removed.
    auto silent = P2p::UdpSocket::create(*SocketAddress::parse("127.0.0.1:0"));
    LoopbackEnds loop;
    ASSERT_TRUE(loop.build(silent->localAddress()->toString()));
    Ends& ends = loop.ends;
    ASSERT_TRUE(wait_until([&] { return ends.statusA().kind == Kind::Querying; }, 10s)) << ends.statusA().text();
    const auto start = std::chrono::steady_clock::now();
    ends.a->removeLink(ends.linkA.uuid);
    ASSERT_TRUE(wait_until([&] { return ends.a->linkCount() == 0; }, 3s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(ends.statusA().kind, Kind::Unavailable);
}

TEST(PeerToPeerLink, PlainLinksStayOnTheirBasePath) {
    // No authenticated peer to bind a direct path's key to: no set-up at all.
    std::atomic<int> requests{0};
    P2p::Test::StunTestServer stun([&](const P2p::Stun::Message&, const SocketAddress&) {
        ++requests;
        return std::vector<std::vector<uint8_t>>{};
    });
    PairRelay relay(*SocketAddress::parse("127.0.0.1:0"), *SocketAddress::parse("127.0.0.1:0"));
    auto m = manager_in("", "");
    Config::LinkSettings s = initiator(relay.addressA().port());
    s.p2p_settings.enable = true;
    s.p2p_settings.stun_server = stun.address();
    ASSERT_TRUE(m->addLink(s));
    ASSERT_TRUE(wait_until([&] { return m->linkCount() == 1; }));
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(requests.load(), 0);
    EXPECT_EQ(m->p2pStatus(s.uuid).kind, Kind::Inactive);
}

// Two hosts behind masquerade NATs, a relay and coturn in the WAN.
class NatEnds {
public:
    bool build() {
        if (!lab.makeWan() || !lab.makeNat("nat1", 10, 1, false) || !lab.makeNat("nat2", 20, 2, false) ||
            !lab.makeHost("h1", "nat1", 1, 2) || !lab.makeHost("h2", "nat2", 2, 2) || !lab.stunReady()) {
            why = lab.why();
            return false;
        }
        relay = std::async(std::launch::async, [&]() -> std::unique_ptr<PairRelay> {
                    if (!P2p::Test::NatLab::enter(lab.ns("wan"))) return nullptr;
                    return std::make_unique<PairRelay>(*SocketAddress::parse("203.0.113.1:4000"),
                                                       *SocketAddress::parse("203.0.113.1:4001"));
                }).get();
        if (!relay || !relay->started()) {
            why = "the relay could not be started in the WAN namespace";
            return false;
        }
        if (!make_ends(ends, keys, *relay, "203.0.113.1:3478", lab.ns("h1"), lab.ns("h2"), "0.0.0.0")) {
            why = "the links were not created";
            return false;
        }
        return true;
    }

    P2p::Test::NatLab lab;
    KeyFolder keys;
    std::unique_ptr<PairRelay> relay;
    Ends ends;
    std::string why;
};

bool starts_with(const SocketAddress& a, const char* prefix) { return a.toString().rfind(prefix, 0) == 0; }

TEST(PeerToPeerLink, ThroughTwoMasqueradeNatsToADirectWanPath) {
    NatEnds nat;
    if (!nat.build()) GTEST_SKIP() << nat.why;
    const auto start = std::chrono::steady_clock::now();
    Pump pump(*nat.ends.a, *nat.ends.b);
    ASSERT_TRUE(wait_until([&] { return nat.ends.established(); }, 40s))
        << nat.ends.statusA().text() << " / " << nat.ends.statusB().text();
    std::printf("Two managers' links reached a verified direct path through two NATs in %.2f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    // Each end reaches the other through the other's NAT.
    const P2pStatus a = nat.ends.statusA();
    const P2pStatus b = nat.ends.statusB();
    EXPECT_TRUE(starts_with(a.addresses->second, "203.0.113.20:")) << a.text();
    EXPECT_TRUE(starts_with(b.addresses->second, "203.0.113.10:")) << b.text();
    nat.relay->setForwarding(false);
    EXPECT_TRUE(hears_peer(*nat.ends.a));
    EXPECT_TRUE(hears_peer(*nat.ends.b));
    EXPECT_TRUE(nat.ends.established());
}

TEST(PeerToPeerLink, BlackHoledDirectPathFallsBackToTheRelayAndTriesAgain) {
    NatEnds nat;
    if (!nat.build()) GTEST_SKIP() << nat.why;
    Pump pump(*nat.ends.a, *nat.ends.b);
    ASSERT_TRUE(wait_until([&] { return nat.ends.established(); }, 40s))
        << nat.ends.statusA().text() << " / " << nat.ends.statusB().text();

    // Every datagram between the two NATs is dropped from now on; the relay and STUN still pass.
    ASSERT_TRUE(nat.lab.nft("nat1", "table inet blackhole {\n chain holes {\n  type filter hook forward priority -10;\n"
                                    "  ip saddr 203.0.113.20 drop\n  ip daddr 203.0.113.20 drop\n }\n}\n"));
    const auto holed = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_until([&] { return nat.ends.statusA().kind != Kind::Established; }, 15s));
    const auto fellBack = std::chrono::steady_clock::now() - holed;
    // Not before the direct path was silent for the 5 s the supervision allows (less a
    // keep-alive period), and not much later: both ends route a datagram every 50 ms.
    EXPECT_GE(fellBack, 4500ms);
    EXPECT_LE(fellBack, 9s);
    EXPECT_TRUE(wait_until([&] { return nat.ends.statusB().kind != Kind::Established; }, 3s));

    // A new set-up runs: its progress shows up (it cannot punch through the black hole).
    const std::set<Kind> seen = statuses_until([&] { return nat.ends.statusA(); }, Kind::HolePunching, 15s);
    EXPECT_TRUE(seen.count(Kind::HolePunching));
    EXPECT_FALSE(seen.count(Kind::Established));
    // Meanwhile the data goes over the relay again.
    EXPECT_TRUE(hears_peer(*nat.ends.a));
    EXPECT_TRUE(hears_peer(*nat.ends.b));
}

}  // namespace
}  // namespace Mirn::Transport
