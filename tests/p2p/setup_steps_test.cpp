// The set-up steps between two ends in this process: the candidate exchange over a link that
// carries the real set-up messages, the phase signals, candidate testing and hole punching over
// real UDP sockets on 127.0.0.1, and whole attempts with a STUN server, up to a verified path.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <thread>

#include "mirn_rs_utils/time.h"
#include "p2p/candidate_exchange.h"
#include "p2p/candidate_testing.h"
#include "p2p/direct_path.h"
#include "p2p/hole_punch.h"
#include "p2p/stun_codec.h"
#include "p2p_test_peers.h"
#include "tests/transport/pair_relay.h"
#include "p2p/socket_address_text.h"

namespace Mirn::P2p {
namespace {

using Test::LinkPair;

using Test::addr;

ExchangeInput input_for(const char* wan, int64_t clock, uint8_t keyByte) {
    ExchangeInput in;
    in.ownAddrs.localAddrs = {addr("10.0.0.2:5000")};
    in.ownAddrs.wanAddr = addr(wan);
    in.ownClock = clock;
    in.ownKey.inner.fill(keyByte);
    return in;
}

TEST(CandidateExchange, BothEndsLearnTheOther) {
    LinkPair link;
    auto a = std::async(std::launch::async, [&] { return exchange_candidates(link.a, input_for("1.1.1.1:1", -5, 1)); });
    auto b = std::async(std::launch::async, [&] { return exchange_candidates(link.b, input_for("2.2.2.2:2", -5, 2)); });
    auto ra = a.get();
    auto rb = b.get();
    ASSERT_TRUE(ra) << ra.error.text();
    ASSERT_TRUE(rb) << rb.error.text();
    EXPECT_EQ(ra.value->peerAddrs.wanAddr, addr("2.2.2.2:2"));
    EXPECT_EQ(rb.value->peerAddrs.wanAddr, addr("1.1.1.1:1"));
    EXPECT_EQ(ra.value->peerKey->inner[0], 2);
    // Equal clock values: the role flag is true on both ends.
    EXPECT_TRUE(ra.value->roleFlag);
    EXPECT_TRUE(rb.value->roleFlag);
    // One PeerInfo, one SynAck and one Ack each.
    EXPECT_EQ(link.sentByA.load(), 3);
    EXPECT_EQ(link.sentByB.load(), 3);
}

TEST(CandidateExchange, ScriptedPeer) {
    const auto synAck = P2pMessage::negotiate({NegotiationMessage::Kind::SynAck, {}});
    const auto ack = P2pMessage::negotiate({NegotiationMessage::Kind::Ack, {}});
    PeerInfo first{{{}, addr("3.3.3.3:3")}, std::nullopt, 10};
    PeerInfo second{{{}, addr("4.4.4.4:4")}, std::nullopt, -10};
    std::vector<P2pMessage> sent;
    SetupChannel ch;
    ch.inbox = std::make_shared<SetupInbox>();
    ch.stop = std::make_shared<StopSignal>();
    ch.send = [&](const P2pMessage& m) {
        sent.push_back(m);
        return SendOutcome::Sent;
    };
    // SynAck before any PeerInfo counts; a second PeerInfo replaces the first; other messages
    // are taken and dropped.
    for (const P2pMessage& m : {synAck, P2pMessage::signal(P2pMessage::Kind::StartTestingCandidates), P2pMessage::peerInfo(first),
                                P2pMessage{P2pMessage::Kind::HolePunch, {}, addr("9.9.9.9:9")}, P2pMessage::peerInfo(second), ack}) {
        ch.inbox->push(m);
    }
    auto result = exchange_candidates(ch, input_for("1.1.1.1:1", 0, 1));
    ASSERT_TRUE(result) << result.error.text();
    EXPECT_EQ(result.value->peerAddrs.wanAddr, addr("4.4.4.4:4"));
    EXPECT_FALSE(result.value->roleFlag);  // 0 > -10, compared signed
    ASSERT_EQ(sent.size(), 4u);             // PeerInfo, Ack (for the SynAck), SynAck, SynAck
    EXPECT_EQ(sent[1], ack);
    EXPECT_EQ(sent[2], synAck);
    EXPECT_EQ(sent[3], synAck);
    EXPECT_EQ(ch.inbox->tryTake().state, SetupInbox::State::Empty);
}

TEST(CandidateExchange, FailuresAreBounded) {
    // The own PeerInfo lost: no SynAck ever comes; the step fails at its limit.
    LinkPair link;
    link.lossPercent = 100;
    const Clock::time_point start = Clock::now();
    auto lost = exchange_candidates(link.a, input_for("1.1.1.1:1", 0, 1), milliseconds(400));
    EXPECT_FALSE(lost);
    EXPECT_EQ(lost.error.text(), "Failed to negotiate P2P candidate");
    EXPECT_GE(Clock::now() - start, milliseconds(400));
    EXPECT_LT(Clock::now() - start, milliseconds(900));
    // A closed inbox ends the step at once.
    link.a.inbox->close();
    const Clock::time_point closedAt = Clock::now();
    EXPECT_FALSE(exchange_candidates(link.a, input_for("1.1.1.1:1", 0, 1)));
    EXPECT_LT(Clock::now() - closedAt, milliseconds(300));
    // A link that never takes the message (its queue stays full) cannot hold the step either.
    SetupChannel full = link.b;
    full.send = [](const P2pMessage&) { return SendOutcome::Full; };
    const Clock::time_point fullAt = Clock::now();
    EXPECT_FALSE(exchange_candidates(full, input_for("1.1.1.1:1", 0, 1), milliseconds(300)));
    EXPECT_LT(Clock::now() - fullAt, milliseconds(800));
    // On an encrypted link a PeerInfo without a key is not taken.
    LinkPair keyed;
    ExchangeInput strict = input_for("1.1.1.1:1", 0, 1);
    strict.requirePeerKey = true;
    keyed.a.inbox->push(P2pMessage::peerInfo(PeerInfo{{{}, addr("3.3.3.3:3")}, std::nullopt, 1}));
    keyed.a.inbox->push(P2pMessage::negotiate({NegotiationMessage::Kind::SynAck, {}}));
    keyed.a.inbox->push(P2pMessage::negotiate({NegotiationMessage::Kind::Ack, {}}));
    EXPECT_FALSE(exchange_candidates(keyed.a, strict, milliseconds(300)));
}

TEST(PhaseSignals, Outcomes) {
    struct Case {
        const char* what;
        std::vector<P2pMessage> queued;
        bool closeQueue;
        P2pMessage::Kind signal;
        PhaseOutcome expected;
    };
    const auto peerInfo = P2pMessage::peerInfo(PeerInfo{{{}, addr("3.3.3.3:3")}, std::nullopt, 1});
    const auto hp = P2pMessage::signal(P2pMessage::Kind::StartHolePunching);
    const auto val = P2pMessage::signal(P2pMessage::Kind::StartValidation);
    const auto synAck = P2pMessage::negotiate({NegotiationMessage::Kind::SynAck, {}});
    for (const Case& c : {Case{"signal behind a queued PeerInfo", {peerInfo, hp}, false, P2pMessage::Kind::StartHolePunching, PhaseOutcome::Agreed},
                          Case{"queued other message dropped, then nothing", {synAck}, false, P2pMessage::Kind::StartHolePunching, PhaseOutcome::TimedOut},
                          Case{"queue closed: time-out, not failure", {}, true, P2pMessage::Kind::StartValidation, PhaseOutcome::TimedOut},
                          Case{"queue closed, signal came", {val}, true, P2pMessage::Kind::StartValidation, PhaseOutcome::Failed}}) {
        SCOPED_TRACE(c.what);
        SetupChannel ch;
        ch.inbox = std::make_shared<SetupInbox>();
        ch.stop = std::make_shared<StopSignal>();
        ch.send = [&](const P2pMessage&) { return c.closeQueue ? SendOutcome::Closed : SendOutcome::Sent; };
        for (const auto& m : c.queued) ch.inbox->push(m);
        EXPECT_EQ(exchange_phase_signal(ch, c.signal, milliseconds(300)), c.expected);
    }
    // Another message arriving first while waiting fails the exchange; a closed inbox too.
    SetupChannel ch;
    ch.inbox = std::make_shared<SetupInbox>();
    ch.stop = std::make_shared<StopSignal>();
    ch.send = [](const P2pMessage&) { return SendOutcome::Sent; };
    std::thread late([&] {
        std::this_thread::sleep_for(milliseconds(50));
        ch.inbox->push(P2pMessage::signal(P2pMessage::Kind::StartValidation));
    });
    EXPECT_EQ(exchange_phase_signal(ch, P2pMessage::Kind::StartHolePunching, milliseconds(2000)), PhaseOutcome::Failed);
    late.join();
    ch.inbox->close();
    EXPECT_EQ(exchange_phase_signal(ch, P2pMessage::Kind::StartHolePunching, milliseconds(2000)), PhaseOutcome::Failed);
}

TEST(CandidateTesting, MergeOrder) {
    auto pair = [](const char* l, const char* r) { return CandidatePair{addr(l), nullptr, addr(r)}; };
    auto merged = merge_candidate_pairs({pair("10.0.0.3:4000", "192.0.2.1:1000"), pair("10.0.0.2:5000", "192.0.2.1:8000"),
                                         pair("[::1]:1", "192.0.2.1:1")},
                                        {pair("10.0.0.2:5000", "192.0.2.1:7000"), pair("10.0.0.2:5000", "192.0.2.1:8000")});
    std::string text;
    for (const auto& p : merged) text += p.local.toString() + ">" + p.remote.toString() + " ";
    EXPECT_EQ(text,
              "10.0.0.2:5000>192.0.2.1:7000 10.0.0.2:5000>192.0.2.1:8000 10.0.0.3:4000>192.0.2.1:1000 [::1]:1>192.0.2.1:1 ");
}

std::vector<LocalCandidate> loopback_candidates(int n) {
    std::vector<SocketAddress> ips(n, addr("127.0.0.1:0"));
    return bind_local_candidates(ips);
}

std::vector<SocketAddress> addresses_of(const std::vector<LocalCandidate>& candidates) {
    std::vector<SocketAddress> out;
    for (const auto& c : candidates) out.push_back(c.address);
    return out;
}

TEST(CandidateTesting, TwoEndsFindEveryPairing) {
    LinkPair link;
    const auto mine = loopback_candidates(2);
    const auto theirs = loopback_candidates(2);
    // One peer address that nobody answers on.
    auto dead = UdpSocket::create(addr("127.0.0.1:0"));
    std::vector<SocketAddress> theirAddrs = addresses_of(theirs);
    theirAddrs.push_back(*dead->localAddress());
    auto a = std::async(std::launch::async, [&] { return test_candidates(mine, theirAddrs, link.a, true); });
    auto b = std::async(std::launch::async, [&] { return test_candidates(theirs, addresses_of(mine), link.b, false); });
    const TestingResult ra = a.get();
    const TestingResult rb = b.get();
    EXPECT_TRUE(ra.peerStarted);
    EXPECT_TRUE(rb.peerStarted);
    // Every pairing between live sockets, once, sorted; none towards the dead address.
    ASSERT_EQ(ra.pairs.size(), 4u);
    ASSERT_EQ(rb.pairs.size(), 4u);
    for (size_t i = 1; i < ra.pairs.size(); ++i) {
        EXPECT_TRUE(ra.pairs[i - 1].local < ra.pairs[i].local ||
                    (ra.pairs[i - 1].local == ra.pairs[i].local && ra.pairs[i - 1].remote < ra.pairs[i].remote));
    }
    for (const auto& p : ra.pairs) EXPECT_NE(p.remote, *dead->localAddress());
    // The dead address got probes from both candidates, at most seven each (a prober whose
    // receive takes some other sender's datagram stops early).
    std::vector<uint8_t> buffer(16);
    int probes = 0;
    while (auto got = dead->receive(buffer)) probes += got->size == 1 && buffer[0] == 0;
    EXPECT_GE(probes, 2);
    EXPECT_LE(probes, 14);
}

TEST(CandidateTesting, UnansweredProberSendsSevenProbes) {
    LinkPair link;
    const auto mine = loopback_candidates(1);
    auto dead = UdpSocket::create(addr("127.0.0.1:0"));
    link.a.inbox->push(P2pMessage::signal(P2pMessage::Kind::StartTestingCandidates));
    const TestingResult r = test_candidates(mine, {*dead->localAddress()}, link.a, false);
    EXPECT_TRUE(r.peerStarted);
    EXPECT_TRUE(r.pairs.empty());
    std::vector<uint8_t> buffer(16);
    int probes = 0;
    while (auto got = dead->receive(buffer)) probes += got->size == 1 && buffer[0] == 0;
    // Seven at 25, 75, ... 325 ms; a busy machine that wakes the loop late may fit fewer into
    // the receiver's 300 ms, never more.
    EXPECT_LE(probes, 7);
    EXPECT_GE(probes, 5);
}

TEST(CandidateTesting, PeerThatNeverStartsIsBounded) {
    LinkPair link;
    const auto mine = loopback_candidates(1);
    const Clock::time_point start = Clock::now();
    const TestingResult r = test_candidates(mine, {addr("127.0.0.1:9")}, link.a, false, milliseconds(600));
    EXPECT_FALSE(r.peerStarted);
    EXPECT_TRUE(r.pairs.empty());
    EXPECT_GE(Clock::now() - start, milliseconds(600));
    EXPECT_LT(Clock::now() - start, milliseconds(1200));
    // Our own StartTestingCandidates went out.
    auto taken = link.b.inbox->tryTake();
    ASSERT_EQ(taken.state, SetupInbox::State::Message);
    EXPECT_EQ(taken.message.kind, P2pMessage::Kind::StartTestingCandidates);
}

TEST(HolePunching, TwoEndsPunchTheSamePair) {
    auto sa = UdpSocket::create(addr("127.0.0.1:0"));
    auto sb = UdpSocket::create(addr("127.0.0.1:0"));
    auto dead = UdpSocket::create(addr("127.0.0.1:0"));
    const SocketAddress la = *sa->localAddress(), lb = *sb->localAddress(), ld = *dead->localAddress();
    StopSignal stop;
    std::vector<SocketAddress> reported;
    // End A also tries a dead remote on the same socket first: only datagrams from the pair's
    // own remote count for a pair.
    std::vector<CandidatePair> pairsA{{la, sa, ld}, {la, sa, lb}};
    std::vector<CandidatePair> pairsB{{lb, sb, la}};
    KeyBytes key;
    key.inner.fill(9);
    auto a = std::async(std::launch::async, [&] {
        return punch_holes(pairsA, true, key, [&](const SocketAddress&, const SocketAddress& r) { reported.push_back(r); }, stop);
    });
    auto b = std::async(std::launch::async, [&] { return punch_holes(pairsB, false, std::nullopt, nullptr, stop); });
    auto ra = a.get();
    auto rb = b.get();
    ASSERT_TRUE(ra) << ra.error.text();
    ASSERT_TRUE(rb) << rb.error.text();
    EXPECT_EQ(ra.value->remote, lb);
    EXPECT_TRUE(ra.value->destinationSet);
    EXPECT_EQ(ra.value->peerKey, key);
    EXPECT_EQ(ra.value->socket, sa);
    EXPECT_EQ(rb.value->remote, la);
    EXPECT_FALSE(rb.value->destinationSet);
    EXPECT_EQ(reported, (std::vector<SocketAddress>{ld, lb}));
}

TEST(HolePunching, TheEndWithTheRoleFlagFollowsThePeersChoice) {
    // Two pairs pass between the ends. B (the role flag's end) punches (b1, a1) first: A's first
    // socket answers at once, while A's deciding set-up starts half a second later and knows only
    // (a2, b2). B takes A's choice all the same, from the pair A keeps up after its
    // StartValidation; B's watch keeps (b2, a2) up meanwhile, so that A's punching passes too.
    auto a1 = UdpSocket::create(addr("127.0.0.1:0")), a2 = UdpSocket::create(addr("127.0.0.1:0"));
    auto b1 = UdpSocket::create(addr("127.0.0.1:0")), b2 = UdpSocket::create(addr("127.0.0.1:0"));
    const SocketAddress la1 = *a1->localAddress(), la2 = *a2->localAddress();
    const SocketAddress lb1 = *b1->localAddress(), lb2 = *b2->localAddress();
    LinkPair link;
    StopSignal stop;
    NegotiationResult peerOfA, peerOfB;
    peerOfB.roleFlag = true;
    auto helper = std::async(std::launch::async, [&] { return bool(punch_holes({{la1, a1, lb1}}, false, std::nullopt, nullptr, stop)); });
    auto a = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(milliseconds(500));
        return punch_and_start_validation({{la2, a2, lb2}}, peerOfA, nullptr, link.a);
    });
    auto b = std::async(std::launch::async, [&] {
        return punch_and_start_validation({{lb1, b1, la1}, {lb2, b2, la2}}, peerOfB, nullptr, link.b);
    });
    EXPECT_TRUE(helper.get());
    auto ra = a.get();
    auto rb = b.get();
    ASSERT_TRUE(ra) << ra.error.text();
    ASSERT_TRUE(rb) << rb.error.text();
    EXPECT_EQ(ra.value->local, la2);
    EXPECT_EQ(rb.value->local, lb2);
    EXPECT_EQ(rb.value->remote, la2);
    EXPECT_EQ(rb.value->socket, b2);
    EXPECT_TRUE(rb.value->destinationSet);

    // A peer that keeps no pair up after its signal: B keeps its own first pair, about a second
    // after the signal.
    LinkPair quiet;
    auto c = std::async(std::launch::async, [&] {
        const bool punched = bool(punch_holes({{la1, a1, lb1}}, false, std::nullopt, nullptr, stop));
        quiet.a.send(P2pMessage::signal(P2pMessage::Kind::StartValidation));
        return punched;
    });
    const Clock::time_point start = Clock::now();
    auto own = punch_and_start_validation({{lb1, b1, la1}}, peerOfB, nullptr, quiet.b);
    EXPECT_TRUE(c.get());
    ASSERT_TRUE(own) << own.error.text();
    EXPECT_EQ(own.value->remote, la1);
    EXPECT_LT(Clock::now() - start, milliseconds(4000));
}

// The deciding end played by hand: its StartValidation comes at once over the set-up channel,
// then two punching datagrams of the pair it let go (as they arrive when the path is slower than
// the channel), then it keeps up the pair it chose, as the set-up does (PunchedPairUpkeep). The
// following end takes the chosen pair, not the one of the late datagrams nor its own first.
TEST(HolePunching, LateDatagramsOfALetGoPairDoNotDrawTheFollowerAway) {
    auto a1 = UdpSocket::create(addr("127.0.0.1:0")), a2 = UdpSocket::create(addr("127.0.0.1:0"));
    auto b1 = UdpSocket::create(addr("127.0.0.1:0")), b2 = UdpSocket::create(addr("127.0.0.1:0"));
    const SocketAddress la1 = *a1->localAddress(), la2 = *a2->localAddress();
    const SocketAddress lb1 = *b1->localAddress(), lb2 = *b2->localAddress();
    LinkPair link;
    auto follower = std::async(std::launch::async, [&] {
        PhaseOutcome signal = PhaseOutcome::Failed;
        auto chosen = follow_peer_choice({{lb1, b1, la1}, {lb2, b2, la2}}, CandidatePair{lb2, b2, la2}, link.b,
                                         Clock::now() + milliseconds(10000), &signal);
        return std::make_pair(chosen, signal);
    });
    ASSERT_EQ(link.a.send(P2pMessage::signal(P2pMessage::Kind::StartValidation)), SendOutcome::Sent);
    std::this_thread::sleep_for(milliseconds(100));  // the follower watches by now
    for (const VerificationPacket late : {VerificationPacket::Syn, VerificationPacket::Ack}) {
        EXPECT_EQ(a2->sendTo(encode_verification_packet(late), lb2), 0);
    }
    std::this_thread::sleep_for(milliseconds(50));  // and has read them
    PunchedPairUpkeep upkeep(HolePunchRecord{la1, lb1, false, a1, std::nullopt});
    EXPECT_EQ(await_phase_signal(link.a, P2pMessage::Kind::StartValidation, Clock::now() + milliseconds(10000), &upkeep),
              PhaseOutcome::Agreed);
    const auto [chosen, signal] = follower.get();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(signal, PhaseOutcome::Agreed);
    EXPECT_EQ(chosen->remote, la1);
    EXPECT_EQ(chosen->socket, b1);
}

// Two pairs that both pass, each end punching them in another order, over a set-up channel that
// is faster than the path (it hands messages over at once): the punching datagrams of the pair
// the deciding end let go can still arrive after its StartValidation, and they never draw the
// other end away from its choice. 480 set-ups, eight at a time: both ends on the same pair in all.
TEST(HolePunching, BothEndsTakeTheSamePairOverAnInstantSetUpChannel) {
    constexpr int kSetUps = 480, kAtOnce = 8;
    std::atomic<int> same{0};
    std::vector<std::string> differing;
    std::mutex differingMutex;
    auto setUp = [&] {
        auto a1 = UdpSocket::create(addr("127.0.0.1:0")), a2 = UdpSocket::create(addr("127.0.0.1:0"));
        auto b1 = UdpSocket::create(addr("127.0.0.1:0")), b2 = UdpSocket::create(addr("127.0.0.1:0"));
        if (!a1 || !a2 || !b1 || !b2) {
            std::lock_guard lock(differingMutex);
            differing.push_back("no sockets");
            return;
        }
        const SocketAddress la1 = *a1->localAddress(), la2 = *a2->localAddress();
        const SocketAddress lb1 = *b1->localAddress(), lb2 = *b2->localAddress();
        LinkPair link;
        NegotiationResult peerOfA, peerOfB;
        peerOfB.roleFlag = true;
        auto a = std::async(std::launch::async, [&] {
            return punch_and_start_validation({{la1, a1, lb1}, {la2, a2, lb2}}, peerOfA, nullptr, link.a);
        });
        auto rb = punch_and_start_validation({{lb2, b2, la2}, {lb1, b1, la1}}, peerOfB, nullptr, link.b);
        auto ra = a.get();
        std::string what;
        if (!ra || !rb) {
            what = "failed: " + (ra ? std::string() : ra.error.text()) + " " + (rb ? std::string() : rb.error.text());
        } else if (ra.value->local != rb.value->remote || rb.value->local != ra.value->remote) {
            what = ra.value->local.toString() + " -> " + ra.value->remote.toString() + " against " +
                   rb.value->local.toString() + " -> " + rb.value->remote.toString();
        } else {
            same.fetch_add(1);
            return;
        }
        std::lock_guard lock(differingMutex);
        differing.push_back(what);
    };
    for (int round = 0; round < kSetUps / kAtOnce; ++round) {
        std::vector<std::thread> runs;
        for (int i = 0; i < kAtOnce; ++i) runs.emplace_back(setUp);
        for (std::thread& t : runs) t.join();
    }
    EXPECT_EQ(same.load(), kSetUps);
    EXPECT_EQ(differing, std::vector<std::string>{});
}

TEST(HolePunching, SilentRemoteGetsSynsForTwoSeconds) {
    auto s = UdpSocket::create(addr("127.0.0.1:0"));
    auto dead = UdpSocket::create(addr("127.0.0.1:0"));
    StopSignal stop;
    // The dead end sends answers that are not verification packets: ignored.
    const std::vector<uint8_t> probeAnswer{0}, wrongCase{'"', 's', 'y', 'n', '"'};
    dead->sendTo(probeAnswer, *s->localAddress());
    dead->sendTo(wrongCase, *s->localAddress());
    const Clock::time_point start = Clock::now();
    auto r = punch_holes({{*s->localAddress(), s, *dead->localAddress()}}, false, std::nullopt, nullptr, stop);
    const auto elapsed = Clock::now() - start;
    EXPECT_FALSE(r);
    EXPECT_EQ(r.error.text(), "Failed to hole punch connection to P2P candidate");
    EXPECT_GE(elapsed, milliseconds(2000));
    EXPECT_LT(elapsed, milliseconds(2600));
    std::vector<uint8_t> buffer(16);
    int syns = 0;
    while (auto got = dead->receive(buffer)) syns += std::string(buffer.begin(), buffer.begin() + got->size) == "\"Syn\"";
    // About 18 (one per 110 ms turn from the second turn on); fewer when turns run late.
    EXPECT_GE(syns, 10);
    EXPECT_LE(syns, 19);
}

// Two ends punch one pair through a relay that drops `lossPercent` of the datagrams each way,
// and go on to the StartValidation signal over a base path that loses nothing, as an attempt
// does: how many came through on both ends, on one end only, on neither. The ends run
// `atOnce` attempts side by side, each with its own sockets and relay.
struct PunchTally {
    int both = 0;
    int oneEnd = 0;
    int neither = 0;
};

PunchTally punch_through_lossy_relays(int lossPercent, int attempts, int atOnce) {
    auto attempt = [lossPercent] {
        Transport::TestSupport::PairRelay relay{addr("127.0.0.1:0"), addr("127.0.0.1:0")};
        relay.setLossPercent(lossPercent);
        auto sa = UdpSocket::create(addr("127.0.0.1:0"));
        auto sb = UdpSocket::create(addr("127.0.0.1:0"));
        if (!relay.started() || !sa || !sb) return -1;
        LinkPair link;
        const std::vector<CandidatePair> pairsA{{*sa->localAddress(), sa, relay.addressA()}};
        const std::vector<CandidatePair> pairsB{{*sb->localAddress(), sb, relay.addressB()}};
        NegotiationResult peerOfA, peerOfB;
        peerOfA.roleFlag = true;
        auto a = std::async(std::launch::async, [&] { return bool(punch_and_start_validation(pairsA, peerOfA, nullptr, link.a)); });
        auto b = std::async(std::launch::async, [&] { return bool(punch_and_start_validation(pairsB, peerOfB, nullptr, link.b)); });
        return int(a.get()) + int(b.get());
    };
    PunchTally tally;
    for (int done = 0; done < attempts; done += atOnce) {
        std::vector<std::future<int>> running;
        for (int i = 0; i < atOnce && done + i < attempts; ++i) running.push_back(std::async(std::launch::async, attempt));
        for (auto& r : running) {
            const int through = r.get();
            EXPECT_GE(through, 0) << "sockets or relay could not be made";
            tally.both += through == 2;
            tally.oneEnd += through == 1;
            tally.neither += through == 0;
        }
    }
    return tally;
}

TEST(HolePunching, OneSidedPunchesAreRareUnderLoss) {
    // An end that punched keeps the pair up until the peer is done too: the Ack the peer lacks
    // can come from a later round. Without that, a lost Ack left one end through and the other
    // waiting until it gave up (a quarter of the punches at 20 % loss each way).
    std::printf("| loss each way | attempts | both ends punched | one end only | neither |\n");
    for (const int loss : {10, 20}) {
        const int attempts = 80;
        const PunchTally tally = punch_through_lossy_relays(loss, attempts, 4);
        std::printf("| %d %% | %d | %d | %d | %d |\n", loss, attempts, tally.both, tally.oneEnd, tally.neither);
        EXPECT_LE(tally.oneEnd, 1) << loss << " % loss";
    }
}

// A STUN server that maps every sender to the address `map` gives.
std::unique_ptr<Test::StunTestServer> mapping_server(std::function<SocketAddress(const SocketAddress&)> map) {
    return std::make_unique<Test::StunTestServer>([map](const Stun::Message& request, const SocketAddress& from) {
        return std::vector<std::vector<uint8_t>>{Test::StunTestServer::success(request.transactionId, map(from))};
    });
}

struct AttemptOutcome {
    SetupResult<HolePunchRecord> record = SetupError::of(SetupError::Kind::Stopped);
    bool verified = false;
    std::vector<SetupProgress::Phase> phases;
};

// Both ends run an attempt; each verifies the punched path over a direct connection on it.
std::pair<AttemptOutcome, AttemptOutcome> run_attempts(LinkPair& link, const std::string& stun) {
    // The ends' clock values break their symmetry. The process-wide clock's first reading is zero,
    // and two ends of one process starting together would both take it (two stations never share
    // a clock): it is read once before.
    (void)mirn_rs_utils::time::now_ns();
    auto run = [&](const SetupChannel& channel, uint8_t keyByte) {
        AttemptOutcome out;
        AttemptInput input;
        input.bindIp = addr("127.0.0.1:0");
        input.settings.stunServer = stun;
        input.ownPublicKey.inner.fill(keyByte);
        input.encryptedLink = true;
        out.record = find_direct_path(input, channel, [&](const SetupProgress& p) { out.phases.push_back(p.phase); });
        if (out.record) {
            Test::DirectConnection connection(*out.record.value);
            out.verified = verify_path(connection.channel, out.record.value->local, milliseconds(3000));
        }
        return out;
    };
    auto a = std::async(std::launch::async, [&] { return run(link.a, 1); });
    auto b = std::async(std::launch::async, [&] { return run(link.b, 2); });
    return {a.get(), b.get()};
}

// Both ends found a path and verified it; false (with the reasons reported) otherwise.
bool expect_verified(const AttemptOutcome& a, const AttemptOutcome& b) {
    EXPECT_TRUE(a.record) << a.record.error.text();
    EXPECT_TRUE(b.record) << b.record.error.text();
    EXPECT_TRUE(a.verified);
    EXPECT_TRUE(b.verified);
    return a.record && b.record;
}

TEST(DirectPath, SameHostLocalCandidatesWin) {
    // The STUN server reports WAN addresses that lead nowhere (as behind a NAT without
    // hairpinning): the WAN pair cannot pass, the local candidates find each other.
    auto stun = mapping_server([](const SocketAddress& from) {
        SocketAddress wan = addr("192.0.2.1:0");
        wan.setPort(from.port());
        return wan;
    });
    LinkPair link;
    const Clock::time_point start = Clock::now();
    auto [a, b] = run_attempts(link, stun->address());
    if (!expect_verified(a, b)) return;
    // Each end punched to the other's local candidate, not to a WAN address.
    EXPECT_EQ(a.record.value->remote, b.record.value->local);
    EXPECT_EQ(b.record.value->remote, a.record.value->local);
    EXPECT_EQ(a.record.value->remote.toString().rfind("127.0.0.1:", 0), 0u);
    // The keys crossed with the candidate lists.
    EXPECT_EQ(a.record.value->peerKey->inner[0], 2);
    EXPECT_EQ(b.record.value->peerKey->inner[0], 1);
    // Exactly one end learns its destination from traffic.
    EXPECT_NE(a.record.value->destinationSet, b.record.value->destinationSet);
    const std::vector<SetupProgress::Phase> expected{SetupProgress::Phase::Querying, SetupProgress::Phase::Negotiating,
                                                     SetupProgress::Phase::HolePunching, SetupProgress::Phase::HolePunching};
    EXPECT_EQ(a.phases, expected);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(6));
}

TEST(DirectPath, ReachableWanAddressesConnectToo) {
    // The STUN server reports the sender's own address: the WAN pair (first in the list) passes
    // as well as the local pair, and either may be punched first at either end. The ends must
    // settle on one pair all the same: the end without the role flag decides, the other follows
    // (where each took the first pair it punched, 6 to 8 % of the set-ups ended on different
    // pairs, and neither verification could pass). 120 set-ups, 12 at a time.
    auto stun = mapping_server([](const SocketAddress& from) { return from; });
    constexpr int kSetUps = 120, kAtOnce = 12;
    int samePair = 0, verified = 0;
    for (int done = 0; done < kSetUps; done += kAtOnce) {
        std::vector<std::future<std::pair<AttemptOutcome, AttemptOutcome>>> running;
        std::vector<std::unique_ptr<LinkPair>> links;
        for (int i = 0; i < kAtOnce; ++i) {
            links.push_back(std::make_unique<LinkPair>());
            running.push_back(std::async(std::launch::async, [&, link = links.back().get()] {
                return run_attempts(*link, stun->address());
            }));
        }
        for (auto& r : running) {
            auto [a, b] = r.get();
            ASSERT_TRUE(a.record) << a.record.error.text();
            ASSERT_TRUE(b.record) << b.record.error.text();
            const HolePunchRecord &ra = *a.record.value, &rb = *b.record.value;
            const bool same = ra.remote == rb.local && rb.remote == ra.local;
            EXPECT_TRUE(same) << ra.local.toString() << " -> " << ra.remote.toString() << " against "
                              << rb.local.toString() << " -> " << rb.remote.toString();
            samePair += same;
            verified += a.verified && b.verified;
        }
    }
    std::printf("%d set-ups: %d with both ends on one pair, %d verified at both ends\n", kSetUps, samePair, verified);
    EXPECT_EQ(samePair, kSetUps);
    EXPECT_EQ(verified, kSetUps);
}

TEST(DirectPath, FailuresOfTheAttempt) {
    // The STUN server down: the attempt ends with the time-out within its 5 s.
    auto silent = UdpSocket::create(addr("127.0.0.1:0"));
    LinkPair link;
    AttemptInput input;
    input.bindIp = addr("127.0.0.1:0");
    input.settings.stunServer = silent->localAddress()->toString();
    std::thread stopper([&] {
        std::this_thread::sleep_for(milliseconds(300));
        link.a.stop->raise();
    });
    const Clock::time_point start = Clock::now();
    auto stopped = find_direct_path(input, link.a, nullptr);
    stopper.join();
    EXPECT_FALSE(stopped);
    EXPECT_EQ(stopped.error.kind, SetupError::Kind::Stopped);
    EXPECT_LT(Clock::now() - start, milliseconds(1000));

    // A peer that never answers the exchange: "Failed to negotiate P2P candidate" after ~3 s.
    auto stun = mapping_server([](const SocketAddress& from) { return from; });
    LinkPair quiet;
    quiet.lossPercent = 100;
    input.settings.stunServer = stun->address();
    auto unanswered = find_direct_path(input, quiet.a, nullptr);
    EXPECT_EQ(unanswered.error.text(), "Failed to negotiate P2P candidate");
}

}  // namespace
}  // namespace Mirn::P2p
