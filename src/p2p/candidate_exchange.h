#pragma once
// The candidate exchange of a peer-to-peer attempt: both ends send one PeerInfo (their candidate
// addresses, their public key, their clock value) over the link, answer every PeerInfo with
// SynAck and every SynAck with Ack, and are done when they hold the peer's PeerInfo and have
// received a SynAck and an Ack; at most 3 s after the own PeerInfo left. A lost message is not
// repeated: the attempt as a whole is retried. The role flag (own clock <= peer's, signed)
// breaks the symmetry for the later steps. Runs on the set-up thread.

#include <optional>

#include "p2p/setup_channel.h"
#include "p2p/setup_messages.h"

namespace Mirn::P2p {

struct NegotiationResult {
    CandidateAddrs peerAddrs;
    std::optional<KeyBytes> peerKey;
    bool roleFlag = false;
};

struct ExchangeInput {
    CandidateAddrs ownAddrs;
    KeyBytes ownKey;
    int64_t ownClock = 0;
    // On an encrypted link the direct path needs the peer's key: a PeerInfo without one is
    // ignored there.
    bool requirePeerKey = false;
};

inline constexpr milliseconds kExchangeLimit{3000};

// Errors: "Failed to negotiate P2P candidate" (time limit, closed inbox or queue, stop).
SetupResult<NegotiationResult> exchange_candidates(const SetupChannel& channel, ExchangeInput input,
                                                   milliseconds limit = kExchangeLimit);

}  // namespace Mirn::P2p
