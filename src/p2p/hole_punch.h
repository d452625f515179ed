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
// for a Syn, Ack for a SynAck), from its socket to its remote, with the same packets as the
// punching. The set-up serves it while it waits for the peer's StartValidation (the peer is done
// then) or for at most `limit`, the longest a peer that started with us can still be punching.
// Datagrams from other addresses on the socket are dropped, as the punching drops them.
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

}  // namespace Mirn::P2p
