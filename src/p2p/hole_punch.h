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

}  // namespace Mirn::P2p
