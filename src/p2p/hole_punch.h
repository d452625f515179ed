#pragma once
// Hole punching towards the tested candidate pairs: for every pair at once, both ends send Syn
// every 110 ms or so from the pair's local socket to its remote address, answer a Syn with
// SynAck and a SynAck with Ack, and a pair succeeds once this end has sent an Ack and received
// one (both directions pass, and both NATs keep the mapping open). A pair gives up after 2 s;
// the whole step after 3 s. The packets are the bare verification packets, sent on the candidate
// sockets outside the link. Sockets are shared between pairs and never connected: a datagram
// counts for a pair only when it comes from the pair's remote address (several pairs on one
// socket with the same remote all see it). One loop on the set-up thread drives every pair.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "p2p/candidate_testing.h"
#include "p2p/setup_error.h"
#include "p2p/setup_channel.h"
#include "p2p/setup_messages.h"
#include "p2p/wait.h"

namespace Mirn::P2p {

inline constexpr milliseconds kPunchTurn{110};
inline constexpr milliseconds kSynInterval{100};
inline constexpr milliseconds kPunchGiveUp{2000};
inline constexpr milliseconds kPunchLimit{3000};

// The path that punching found. With the role flag the link learns the peer's address from its
// traffic (a destination set that starts with `remote`); without it, it sends to `remote` alone.
struct HolePunchRecord {
    SocketAddress local;
    SocketAddress remote;
    bool destinationSet = false;
    std::shared_ptr<UdpSocket> socket;  // the pair's own candidate socket
    std::optional<KeyBytes> peerKey;
};

// Called with each pair's addresses as its punching starts (the link shows "Hole punching").
using PunchReporter = std::function<void(const SocketAddress& local, const SocketAddress& remote)>;

// The first pair to succeed, or "Failed to hole punch connection to P2P candidate".
SetupResult<HolePunchRecord> punch_holes(const std::vector<CandidatePair>& pairs, bool roleFlag,
                                         const std::optional<KeyBytes>& peerKey, const PunchReporter& report,
                                         const StopSignal& stop, milliseconds limit = kPunchLimit);

// The punched pair kept up after this end succeeded, for as long as the peer may still be
// punching it. The peer succeeds only once an Ack of ours reached it; an Ack answers a SynAck,
// and the peer sends a SynAck only in answer to a Syn of ours. So when our one Ack was lost, the
// peer needs our Syns to go on as well: the pair goes on as it punched (a Syn every turn, SynAck
// for a Syn, Ack for a SynAck), from its socket to its remote, with the punching's packets in
// the chosen pair's form (encode_verification_packet). The set-up serves it while it waits for
// the peer's StartValidation (the peer is done then) or for at most `limit`, the longest a peer
// that started with us can still be punching.
// Datagrams from other addresses on the socket are dropped, as the punching drops them.
// The end that decides keeps up only the pair it chose; see PeerChoiceWatch for the other.
class PunchedPairUpkeep final : public SideWork {
public:
    explicit PunchedPairUpkeep(const HolePunchRecord& record, milliseconds limit = kPunchLimit);
    int fd() const override;
    Clock::time_point due() const override;
    void serve(Clock::time_point now) override;

private:
    std::shared_ptr<UdpSocket> socket_;
    SocketAddress remote_;
    Clock::time_point end_;
    Clock::time_point lastSyn_;
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(2048);
};

// Both ends must take the same pair: with two pairs that both pass (a local pair and a WAN pair
// that hairpins, or several interfaces), the first pair each end punched can differ, and then
// neither verification passes. The end without the role flag decides (it takes the first pair
// it punched); the end with it (the one that learns its destination from the peer's traffic)
// follows, and learns the choice from the traffic the set-up already has: the deciding end sends
// its StartValidation once it chose, and then keeps up the chosen pair alone (PunchedPairUpkeep:
// a Syn every turn, an answer to every Syn and SynAck), having let the others go. So after the
// peer's signal, the pair whose remote still sends is the peer's choice.
//
// The watch keeps every pair up as the punching does (Syn every turn from each pair's socket to
// its remote, SynAck for a Syn, Ack for a SynAck), so that the peer's choice passes here too.
// The deciding end sends its chosen pair's packets in their object form ({"Syn":null}), which
// every reader takes for the same packets, and it sends them only once it chose: one of them, from
// a pair's remote, names the peer's choice, whenever it arrives. A peer that sends only the plain
// form is read from the traffic alone: startWatching() marks the peer's signal (what waits in the
// sockets then was sent before it), and a pair becomes its choice once kPeerChoiceEvidence
// datagrams came from its remote after that (two, so that one late datagram of a pair the peer
// let go does not decide) and kPeerChoiceSettle passed without a datagram of the chosen form. The
// punching datagrams of a pair that the peer let go can still arrive after its signal when the
// set-up channel is faster than the path; the chosen form, sent every turn, arrives within that
// wait, and its pair wins.
inline constexpr int kPeerChoiceEvidence = 2;
inline constexpr milliseconds kPeerChoiceSettle{3 * kPunchTurn};
inline constexpr milliseconds kPeerChoiceWatch{1000};

class PeerChoiceWatch final : public SideWork {
public:
    explicit PeerChoiceWatch(std::vector<CandidatePair> pairs);
    ~PeerChoiceWatch() override;
    PeerChoiceWatch(const PeerChoiceWatch&) = delete;
    PeerChoiceWatch& operator=(const PeerChoiceWatch&) = delete;

    int fd() const override { return epoll_; }  // readable while a pair's socket is
    Clock::time_point due() const override;
    void serve(Clock::time_point now) override;

    void startWatching();
    // The peer's choice: the pair of its chosen-form datagrams, or the one of the evidence once it
    // settled; null until then.
    const CandidatePair* chosen() const { return marked_ ? marked_ : settled_ ? evidenced_ : nullptr; }
    // The pair of the evidence, settled or not; null before it came.
    const CandidatePair* evidenced() const { return evidenced_; }

private:
    void readAll();
    std::vector<CandidatePair> pairs_;
    std::vector<std::shared_ptr<UdpSocket>> sockets_;  // distinct
    std::vector<int> evidence_;                        // per pair, since startWatching
    bool watching_ = false;
    const CandidatePair* marked_ = nullptr;     // the pair of the first chosen-form datagram
    const CandidatePair* evidenced_ = nullptr;  // the first pair with the evidence
    Clock::time_point evidencedAt_{};
    bool settled_ = false;
    int epoll_ = -1;
    Clock::time_point lastSyn_;
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(2048);
};

// The follower's part between hole punching and verification: keeps `pairs` up, waits for the
// peer's StartValidation (at most until `deadline`), then for the peer's choice (at most
// kPeerChoiceWatch more). The pair the peer chose, or `ownFirst` when nothing told it (a peer that
// keeps no pair up, or none of its signal in time). Stopped: empty.
std::optional<CandidatePair> follow_peer_choice(const std::vector<CandidatePair>& pairs, const CandidatePair& ownFirst,
                                                const SetupChannel& channel, Clock::time_point deadline,
                                                PhaseOutcome* signal);

}  // namespace Mirn::P2p
