// Two tunnels talking in memory under one injected clock: handshakes, data both ways, the inner
// IPv4 framing, lost handshake messages, allowed keys, replays, forged datagrams, cookies under
// load, rekeying after 120 s, refusal after 180 s and peer expiry.

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>

#include "tunnel/tunnel_core.h"
#include "tunnel/wg_handshake.h"
#include "tunnel/wg_session.h"
#include "tunnel/ipv4_text.h"

namespace Mirn::Tunnel {
namespace {

constexpr uint64_t kMs = 1000000ull;
constexpr uint64_t kS = 1000000000ull;

struct FakeClock {
    uint64_t mono = 1000 * kS;
    uint64_t unix = 1700000000ull * kS;
    void advance(uint64_t ns) {
        mono += ns;
        unix += ns;
    }
    TunnelClock clock() {
        TunnelClock c;
        c.monotonicNs = [this] { return mono; };
        c.unixNs = [this] { return unix; };
        return c;
    }
};

using Test::ip;

std::vector<uint8_t> bytes(std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); }

size_t count_type(const std::vector<TunnelDatagram>& out, uint8_t type) {
    size_t n = 0;
    for (const TunnelDatagram& d : out) n += !d.bytes.empty() && d.bytes[0] == type;
    return n;
}

// An initiator "A" at 10.0.0.1:1000 and a responder "B" at 10.0.0.2:2000.
struct Pair {
    FakeClock clock;
    KeyPair keyA = KeyPair::generate();
    KeyPair keyB = KeyPair::generate();
    TunnelEndpoint addrA = TunnelEndpoint::ipv4(ip("192.0.2.1"), 1000);
    TunnelEndpoint addrB = TunnelEndpoint::ipv4(ip("192.0.2.2"), 2000);
    std::unique_ptr<TunnelCore> a;
    std::unique_ptr<TunnelCore> b;
    std::vector<TunnelDelivery> deliveredA, deliveredB;

    explicit Pair(std::vector<Key> allowedAtB = {}) {
        TunnelSettings sa{{keyB.publicKey}, keyA, ip("10.0.0.1"), ip("10.0.0.2")};
        TunnelSettings sb{allowedAtB.empty() ? std::vector<Key>{keyA.publicKey} : allowedAtB, keyB, ip("10.0.0.2"),
                          ip("10.0.0.1")};
        a = std::make_unique<TunnelCore>(sa, addrB, clock.clock());
        b = std::make_unique<TunnelCore>(sb, std::nullopt, clock.clock());
    }

    // Delivers datagrams back and forth until none are left; `drop` may refuse one.
    void exchange(std::vector<TunnelDatagram> out, bool fromA,
                  const std::function<bool(const TunnelDatagram&)>& drop = {}) {
        std::vector<std::pair<TunnelDatagram, bool>> pending;
        for (auto& d : out) pending.emplace_back(std::move(d), fromA);
        for (size_t i = 0; i < pending.size() && i < 1000; ++i) {
            auto [d, sentByA] = pending[i];
            if (drop && drop(d)) continue;
            std::vector<TunnelDatagram> replies;
            TunnelCore& receiver = sentByA ? *b : *a;
            auto delivery = receiver.receive(d.bytes, sentByA ? addrA : addrB, replies);
            if (delivery) (sentByA ? deliveredB : deliveredA).push_back(*delivery);
            for (auto& r : replies) pending.emplace_back(std::move(r), !sentByA);
        }
    }
    void sendA(std::string_view text, const std::function<bool(const TunnelDatagram&)>& drop = {}) {
        std::vector<TunnelDatagram> out;
        a->send(bytes(text), out);
        exchange(std::move(out), true, drop);
    }
    void sendB(std::string_view text, const std::function<bool(const TunnelDatagram&)>& drop = {}) {
        std::vector<TunnelDatagram> out;
        b->send(bytes(text), out);
        exchange(std::move(out), false, drop);
    }
    void tick(const std::function<bool(const TunnelDatagram&)>& drop = {}) {
        std::vector<TunnelDatagram> out;
        a->updateTimers(out);
        exchange(std::move(out), true, drop);
        b->updateTimers(out);
        exchange(std::move(out), false, drop);
    }
    // Establishes the session: A's first datagram is queued behind the handshake.
    void establish() {
        sendA("hello\x02");
        ASSERT_EQ(deliveredB.size(), 1u);
        ASSERT_TRUE(a->peerHasKeys(keyB.publicKey));
        ASSERT_TRUE(b->peerHasKeys(keyA.publicKey));
        deliveredB.clear();
    }
};

TEST(TunnelCore, HandshakeThenDataBothWaysWithTheInnerFraming) {
    Pair p;
    EXPECT_EQ(p.a->peerCount(), 1u);
    EXPECT_EQ(p.b->peerCount(), 0u);
    EXPECT_FALSE(p.b->linkTimeNs());
    ASSERT_LT(*p.a->peerIndex(p.keyB.publicKey), 16777215u);
    EXPECT_EQ(*p.a->linkTimeNs(), std::numeric_limits<int64_t>::max());
    // A responder without peers sends nothing.
    std::vector<TunnelDatagram> out;
    p.b->send(bytes("x\x01"), out);
    EXPECT_TRUE(out.empty());

    p.sendA("hello\x02");
    ASSERT_EQ(p.deliveredB.size(), 1u);
    EXPECT_EQ(p.deliveredB[0].payload, bytes("hello\x02"));  // 6 bytes, padded to 32 on the wire: cut back
    ASSERT_TRUE(p.deliveredB[0].innerSource);
    EXPECT_EQ(*p.deliveredB[0].innerSource, ip("10.0.0.1"));
    // The responder's peer carries the initiator's index.
    EXPECT_EQ(p.b->peerIndex(p.keyA.publicKey), p.a->peerIndex(p.keyB.publicKey));
    EXPECT_EQ(p.b->peerEndpoint(p.keyA.publicKey)->text(), "192.0.2.1:1000");

    for (int size : {0, 1, 15, 16, 17, 1400}) {
        std::string text(size, 'q');
        p.sendB(text + "\x05");
        p.sendA(text + "\x03");
    }
    ASSERT_EQ(p.deliveredA.size(), 6u);
    EXPECT_EQ(p.deliveredA[0].payload, bytes("\x05"));
    EXPECT_EQ(p.deliveredA[5].payload.size(), 1401u);
    EXPECT_EQ(p.deliveredB.back().payload.size(), 1401u);
    EXPECT_GE(*p.b->linkTimeNs(), 0);
}

TEST(TunnelCore, Ipv4HeaderAndChecksum) {
    const std::vector<uint8_t> packet = wrap_ipv4({}, ip("10.0.0.1"), ip("10.0.0.2"));
    ASSERT_EQ(packet.size(), 20u);
    EXPECT_EQ(packet[0], 0x45);
    EXPECT_EQ(packet[3], 20);
    EXPECT_EQ(packet[8], 64);
    EXPECT_EQ(packet[9], 17);
    // A correct header sums to 0xFFFF with its checksum in place.
    uint32_t sum = 0;
    for (int i = 0; i < 20; i += 2) sum += static_cast<uint32_t>(packet[i]) << 8 | packet[i + 1];
    while (sum > 0xFFFF) sum = (sum >> 16) + (sum & 0xFFFF);
    EXPECT_EQ(sum, 0xFFFFu);
    // Words that sum to 0x4FFFD need two folds: the checksum is ~0x0002.
    uint8_t header[20] = {0x45, 0x00, 0xFF, 0xFF, 0, 0, 0, 0, 0x40, 0x11, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7A, 0xF0};
    uint32_t words = 0;
    for (int i = 0; i < 20; i += 2) words += static_cast<uint32_t>(header[i]) << 8 | header[i + 1];
    ASSERT_EQ(words, 0x4FFFDu);
    EXPECT_EQ(ipv4_checksum(header), 0xFFFD);
}

TEST(TunnelCore, LostHandshakeMessagesAreSentAgain) {
    // Lost initiations: the paced forced initiations and the 5 s retransmission get through.
    Pair p;
    p.sendA("first\x02", [](const TunnelDatagram&) { return true; });  // everything lost
    EXPECT_TRUE(p.deliveredB.empty());
    p.clock.advance(300 * kMs);
    p.sendA("second\x02");  // a forced initiation (256 ms backoff) goes with it
    EXPECT_GE(p.deliveredB.size(), 1u);
    EXPECT_TRUE(p.a->peerHasKeys(p.keyB.publicKey));
    EXPECT_EQ(p.a->handshakeCounter(), 9u);

    // Lost responses: the timers retransmit the initiation after 5 s.
    Pair q;
    auto dropResponses = [](const TunnelDatagram& d) { return d.bytes[0] == Wg::kResponse; };
    q.sendA("first\x02", dropResponses);
    EXPECT_FALSE(q.a->peerHasKeys(q.keyB.publicKey));
    EXPECT_TRUE(q.a->peerHandshakeInFlight(q.keyB.publicKey));
    EXPECT_FALSE(q.b->peerHandshakeInFlight(q.keyA.publicKey));  // a responder waits for nothing
    q.clock.advance(6 * kS);  // beyond pacing; the protocol's own retransmission
    q.tick();
    EXPECT_TRUE(q.a->peerHasKeys(q.keyB.publicKey));
    EXPECT_FALSE(q.a->peerHandshakeInFlight(q.keyB.publicKey));
    ASSERT_EQ(q.deliveredB.size(), 1u);  // the queued datagram followed the handshake
    EXPECT_EQ(q.deliveredB[0].payload, bytes("first\x02"));

    // Lost confirmation: the responder keeps its new keys pending and sends nothing with them.
    Pair r;
    auto dropData = [](const TunnelDatagram& d) { return d.bytes[0] == Wg::kData; };
    r.sendA("x\x02", dropData);
    EXPECT_TRUE(r.a->peerHasKeys(r.keyB.publicKey));
    EXPECT_FALSE(r.b->peerHasKeys(r.keyA.publicKey));
    r.sendA("y\x02");
    EXPECT_TRUE(r.b->peerHasKeys(r.keyA.publicKey));
    ASSERT_EQ(r.deliveredB.size(), 1u);
}

TEST(TunnelCore, AKeyThatIsNotAllowedGetsNoReply) {
    Pair p({KeyPair::generate().publicKey});
    std::vector<TunnelDatagram> out, replies;
    p.a->send(bytes("hi\x02"), out);
    ASSERT_EQ(count_type(out, Wg::kInitiation), 1u);
    for (const TunnelDatagram& d : out) EXPECT_FALSE(p.b->receive(d.bytes, p.addrA, replies));
    EXPECT_TRUE(replies.empty());
    EXPECT_EQ(p.b->peerCount(), 0u);
}

TEST(TunnelCore, ReplayedInitiationsAndDataAreRefused) {
    Pair p;
    std::vector<TunnelDatagram> first;
    p.a->send(bytes("hello\x02"), first);
    const std::vector<uint8_t> initiation = first.at(0).bytes;
    p.exchange(first, true);
    ASSERT_EQ(p.deliveredB.size(), 1u);
    const uint32_t index = *p.b->peerIndex(p.keyA.publicKey);

    // The same initiation again, later and from elsewhere: no reply, the session stays.
    p.clock.advance(1 * kS);
    std::vector<TunnelDatagram> replies;
    EXPECT_FALSE(p.b->receive(initiation, TunnelEndpoint::ipv4(ip("198.51.100.7"), 9), replies));
    EXPECT_TRUE(replies.empty());
    EXPECT_EQ(*p.b->peerIndex(p.keyA.publicKey), index);
    EXPECT_EQ(p.b->peerEndpoint(p.keyA.publicKey)->text(), "192.0.2.1:1000");

    // A data message delivered twice arrives once.
    p.clock.advance(5 * kS);  // past the initiator's handshake pacing
    auto dataOf = [&](const char* text) {
        std::vector<TunnelDatagram> out;
        p.a->send(bytes(text), out);
        EXPECT_EQ(out.size(), 1u);
        EXPECT_EQ(out.at(0).bytes[0], Wg::kData);
        return out.at(0).bytes;
    };
    const std::vector<uint8_t> once = dataOf("once\x02");
    EXPECT_TRUE(p.b->receive(once, p.addrA, replies));
    EXPECT_FALSE(p.b->receive(once, p.addrA, replies));
    // Reordered but fresh counters still arrive.
    const std::vector<uint8_t> one = dataOf("one\x02");
    const std::vector<uint8_t> two = dataOf("two\x02");
    EXPECT_TRUE(p.b->receive(two, p.addrA, replies));
    EXPECT_TRUE(p.b->receive(one, p.addrA, replies));
    EXPECT_FALSE(p.b->receive(one, p.addrA, replies));
    EXPECT_FALSE(p.b->receive(two, p.addrA, replies));
    EXPECT_TRUE(replies.empty());
}

TEST(TunnelCore, ADatagramThatFailsAuthenticationChangesNothing) {
    Pair p;
    p.establish();
    std::vector<TunnelDatagram> data, replies;
    p.a->send(bytes("payload\x02"), data);
    ASSERT_EQ(data.size(), 1u);
    const std::vector<uint8_t> good = data[0].bytes;
    for (size_t at : {size_t{8}, size_t{20}, good.size() - 1}) {
        std::vector<uint8_t> forged = good;
        forged[at] ^= 0x40;
        EXPECT_FALSE(p.b->receive(forged, p.addrA, replies)) << at;
    }
    // The forged copies used no counter: the real one still arrives.
    auto delivery = p.b->receive(good, p.addrA, replies);
    ASSERT_TRUE(delivery);
    EXPECT_EQ(delivery->payload, bytes("payload\x02"));

    // Forged handshake messages (valid mac1, broken body) create and replace nothing.
    const uint32_t index = *p.b->peerIndex(p.keyA.publicKey);
    p.clock.advance(1 * kS);
    std::vector<TunnelDatagram> out;
    Pair other;  // a fresh initiation of A's key to B from another pair would not decrypt at B
    other.a->send(bytes("x\x02"), out);
    EXPECT_FALSE(p.b->receive(out[0].bytes, p.addrA, replies));
    EXPECT_EQ(*p.b->peerIndex(p.keyA.publicKey), index);
    EXPECT_TRUE(replies.empty());
    std::vector<uint8_t> truncated(good.begin(), good.begin() + 20);
    EXPECT_FALSE(p.b->receive(truncated, p.addrA, replies));
    EXPECT_TRUE(replies.empty());
}

TEST(TunnelCore, InnerSourceMustBeThePeersAddress) {
    Pair p;
    // A claims another internal source than B expects of it.
    TunnelSettings sa = p.a->settings();
    sa.internalSourceIp = ip("10.9.9.9");
    p.a = std::make_unique<TunnelCore>(sa, p.addrB, p.clock.clock());
    p.sendA("spoof\x02");
    EXPECT_TRUE(p.deliveredB.empty());
    EXPECT_TRUE(p.b->peerHasKeys(p.keyA.publicKey));  // the session itself is fine
    // With 0.0.0.0 as source the payload arrives with no inner source.
    sa.internalSourceIp = 0;
    p.clock.advance(1 * kS);
    p.a = std::make_unique<TunnelCore>(sa, p.addrB, p.clock.clock());
    p.sendA("plain\x02");
    ASSERT_EQ(p.deliveredB.size(), 1u);
    EXPECT_FALSE(p.deliveredB[0].innerSource);
}

TEST(TunnelCore, RekeyAfter120SecondsAndRejectAfter180) {
    Pair p;
    p.establish();
    // Before 120 s: no new handshake.
    p.clock.advance(100 * kS);
    std::vector<TunnelDatagram> out;
    p.a->send(bytes("a\x02"), out);
    EXPECT_EQ(count_type(out, Wg::kInitiation), 0u);
    p.exchange(std::move(out), true);
    p.clock.advance(21 * kS);  // 121 s of key age
    out.clear();
    p.a->send(bytes("b\x02"), out);
    EXPECT_EQ(count_type(out, Wg::kData), 1u);  // still sent with the old keys
    EXPECT_EQ(count_type(out, Wg::kInitiation), 1u);
    p.exchange(std::move(out), true);
    EXPECT_EQ(p.deliveredB.size(), 2u);
    // The new keys carry on past 180 s of the first session.
    p.clock.advance(70 * kS);
    p.sendA("c\x02");
    p.sendB("d\x05");
    EXPECT_EQ(p.deliveredB.size(), 3u);
    EXPECT_EQ(p.deliveredA.size(), 1u);

    // Without a successful rekey the keys are refused after 180 s.
    Pair q;
    q.establish();
    auto dropHandshakes = [](const TunnelDatagram& d) { return d.bytes[0] != Wg::kData; };
    q.clock.advance(179 * kS);
    std::vector<TunnelDatagram> lateData;
    q.b->send(bytes("late\x05"), lateData);
    ASSERT_EQ(count_type(lateData, Wg::kData), 1u);
    q.sendA("e\x02", dropHandshakes);
    EXPECT_EQ(q.deliveredB.size(), 1u);
    q.clock.advance(2 * kS);  // 181 s
    out.clear();
    q.a->send(bytes("f\x02"), out);
    EXPECT_EQ(count_type(out, Wg::kData), 0u);
    EXPECT_FALSE(q.a->peerHasKeys(q.keyB.publicKey));
    std::vector<TunnelDatagram> replies;
    EXPECT_FALSE(q.a->receive(lateData[0].bytes, q.addrB, replies));  // made in time, arrives too late
    EXPECT_TRUE(q.deliveredA.empty());
    // The next handshake (the lost one's retransmission) heals it; the queued datagram follows.
    q.exchange(std::move(out), true);
    q.clock.advance(4 * kS);
    q.tick();
    EXPECT_EQ(q.deliveredB.size(), 2u);
    EXPECT_EQ(q.deliveredB.back().payload, bytes("f\x02"));
}

TEST(TunnelCore, CookiesUnderLoad) {
    Pair p;
    std::vector<TunnelDatagram> out, replies;
    p.a->send(bytes("x\x02"), out);
    const std::vector<uint8_t> initiation = out.at(0).bytes;
    // Spend the responder's handshake budget of this second with copies (mac1 is valid).
    for (int i = 0; i < 100; ++i) p.b->receive(initiation, p.addrA, replies);
    replies.clear();
    // Under load a handshake without a cookie gets a cookie reply instead of a response.
    p.clock.advance(1 * kMs);
    out.clear();
    p.clock.advance(300 * kMs);
    p.a->send(bytes("y\x02"), out);  // forced initiation (paced)
    ASSERT_EQ(count_type(out, Wg::kInitiation), 1u);
    for (const TunnelDatagram& d : out) {
        if (d.bytes[0] == Wg::kInitiation) p.b->receive(d.bytes, p.addrA, replies);
    }
    ASSERT_EQ(replies.size(), 1u);
    ASSERT_EQ(replies[0].bytes[0], Wg::kCookieReply);
    ASSERT_EQ(replies[0].bytes.size(), Wg::kCookieReplySize);
    // The initiator takes the cookie; its next initiation carries mac2 and is answered.
    std::vector<TunnelDatagram> none;
    p.a->receive(replies[0].bytes, p.addrB, none);
    EXPECT_TRUE(none.empty());
    p.clock.advance(300 * kMs);
    p.sendA("z\x02");
    EXPECT_TRUE(p.a->peerHasKeys(p.keyB.publicKey));
    EXPECT_FALSE(p.deliveredB.empty());
    // A cookie reply that does not decrypt is ignored.
    std::vector<uint8_t> forged = replies[0].bytes;
    forged[40] ^= 1;
    p.a->receive(forged, p.addrB, none);
    EXPECT_TRUE(none.empty());
}

TEST(TunnelCore, AnInitiatorReplacesAnExpiredPeerAResponderDropsIt) {
    Pair p;
    p.establish();
    const uint32_t before = *p.a->peerIndex(p.keyB.publicKey);
    // Nothing is answered any more: after the keys are gone and the handshake attempts give up,
    // the initiator starts again with a new index; the responder forgets its peer.
    auto dropAll = [](const TunnelDatagram&) { return true; };
    for (int i = 0; i < 4 * 300; ++i) {
        p.clock.advance(500 * kMs);
        p.tick(dropAll);
    }
    EXPECT_EQ(p.a->peerCount(), 1u);
    EXPECT_NE(*p.a->peerIndex(p.keyB.publicKey), before);
    EXPECT_EQ(p.b->peerCount(), 0u);
    // And a new session comes up with the next (re)transmitted initiation.
    p.sendA("again\x02");
    p.clock.advance(6 * kS);
    p.tick();
    EXPECT_TRUE(p.a->peerHasKeys(p.keyB.publicKey));
    ASSERT_EQ(p.deliveredB.size(), 1u);
    EXPECT_EQ(p.deliveredB[0].payload, bytes("again\x02"));
}

TEST(TunnelCore, KeepalivesFlowWhileIdleAndStampNothing) {
    Pair p;
    p.establish();
    std::vector<TunnelDatagram> out;
    p.clock.advance(6 * kS);
    p.a->updateTimers(out);
    ASSERT_EQ(out.size(), 1u);  // persistent keep-alive: a 32-byte data message
    EXPECT_EQ(out[0].bytes[0], Wg::kData);
    EXPECT_EQ(out[0].bytes.size(), 32u);
    std::vector<TunnelDatagram> replies;
    EXPECT_FALSE(p.b->receive(out[0].bytes, p.addrA, replies));
}

TEST(TunnelCore, ForcedInitiationsArePacedOverTheFirstFiveSeconds) {
    Pair p;
    std::vector<uint64_t> initiationsAtMs;
    const uint64_t start = p.clock.mono;
    for (int step = 0; step <= 120; ++step) {  // a send every 50 ms for 6 s, nothing answers
        std::vector<TunnelDatagram> out;
        p.a->send(bytes("k\x05"), out);
        for (size_t i = 0; i < count_type(out, Wg::kInitiation); ++i) initiationsAtMs.push_back((p.clock.mono - start) / kMs);
        p.clock.advance(50 * kMs);
    }
    // The first send starts the handshake; forced ones follow the first sends after 256, 512,
    // 1024, 2048 and 4096 ms; the protocol's own retransmission would come 5 s after the last.
    EXPECT_EQ(initiationsAtMs, (std::vector<uint64_t>{0, 300, 550, 1050, 2050, 4100}));
    EXPECT_EQ(p.a->handshakeCounter(), 13u);
}

TEST(TunnelCore, PeersTakeTheInitiatorsIndexAndKeepTheirEndpoint) {
    FakeClock clock;
    const KeyPair own = KeyPair::generate();
    const KeyPair peerKeys = KeyPair::generate();
    TunnelCore responder(TunnelSettings{{peerKeys.publicKey}, own, ip("10.0.0.2"), ip("10.0.0.1")}, std::nullopt,
                         clock.clock());
    const TunnelEndpoint first = TunnelEndpoint::ipv4(ip("192.0.2.1"), 1000);
    const TunnelEndpoint moved = TunnelEndpoint::ipv4(ip("192.0.2.9"), 1009);
    auto initiate = [&](WgSession& session, const TunnelEndpoint& from) {
        clock.advance(1 * kS);
        Datagrams init;
        session.initiate(clock.mono, clock.unix, true, init);
        std::vector<TunnelDatagram> out;
        responder.receive(init.at(0), from, out);
        return out;
    };
    WgSession peer(peerKeys, own.publicKey, 0x123456, 0, clock.mono);
    std::vector<TunnelDatagram> out = initiate(peer, first);
    ASSERT_EQ(count_type(out, Wg::kResponse), 1u);
    EXPECT_EQ(*responder.peerIndex(peerKeys.publicKey), 0x123456u);
    // Same upper 24 bits from a new address: the same peer answers at its stored endpoint.
    out = initiate(peer, moved);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].to.text(), "192.0.2.1:1000");
    EXPECT_EQ(*responder.peerIndex(peerKeys.publicKey), 0x123456u);
    // Other upper bits: the peer is replaced, now at the new address.
    WgSession restarted(peerKeys, own.publicKey, 0x654321, 0, clock.mono);
    out = initiate(restarted, moved);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].to.text(), "192.0.2.9:1009");
    EXPECT_EQ(*responder.peerIndex(peerKeys.publicKey), 0x654321u);
    EXPECT_EQ(responder.peerCount(), 1u);
    // A transport message naming no peer's index is dropped.
    std::vector<uint8_t> stray(32, 0);
    stray[0] = Wg::kData;
    Wg::write_u32(stray.data() + 4, 0x11111100);
    out.clear();
    EXPECT_FALSE(responder.receive(stray, first, out));
    EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace Mirn::Tunnel
