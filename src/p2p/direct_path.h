#pragma once
// One peer-to-peer attempt up to the punched path, and the verification of the connection the
// link then builds on it. The attempt: STUN query (5 s), local candidates, candidate exchange
// (3 s), candidate testing (bounded by the peer's start signal, 3 s), the WAN pair put in front
// of the tested pairs, the StartHolePunching signal (3 s; a time-out goes on), hole punching
// (3 s), the StartValidation signal (3 s, the punched pair kept up meanwhile), with the two ends
// on one pair: the end without the role flag decides, the other follows (PeerChoiceWatch). The link then
// makes its direct connection from the record (with a tunnel keyed by the record's peer key on
// an encrypted link) and verifies it with verify_path over that connection's own send and inbox
// (15 s). Every wait is bounded and the link's stop ends the attempt at its current wait. Runs
// on the set-up thread.

#include <functional>
#include <optional>
#include <string>

#include "p2p/candidate_exchange.h"
#include "p2p/hole_punch.h"
#include "p2p/p2p_settings.h"
#include "p2p/setup_channel.h"

namespace Mirn::P2p {

// What the link shows while an attempt runs (its status cell writes these).
struct SetupProgress {
    enum class Phase : uint8_t { Querying, Negotiating, HolePunching, Verifying };
    Phase phase = Phase::Querying;
    std::string stunServer;  // Querying
    SocketAddress local;     // HolePunching, Verifying
    SocketAddress remote;
};
using ProgressReporter = std::function<void(const SetupProgress&)>;

struct AttemptInput {
    SocketAddress bindIp;  // the link's bind IP (port ignored)
    std::optional<std::string> bindDevice;
    SetupSettings settings;
    KeyBytes ownPublicKey;  // the link's own key for the direct path's tunnel
    // The base link is an encrypted tunnel: the inbox carries only its authenticated peer's
    // messages, and the peer must send a key for the direct path.
    bool encryptedLink = false;
};

inline constexpr milliseconds kVerifyLimit{15000};

// Steps up to the punched path. Errors: the STUN step's "Failed to establish P2P connection:
// ...", the gathering's, "Failed to negotiate P2P candidate" (also when the peer never started
// testing), "Failed to hole punch connection to P2P candidate", or Stopped.
SetupResult<HolePunchRecord> find_direct_path(const AttemptInput& input, const SetupChannel& channel,
                                              const ProgressReporter& report);

// Hole punching, then the StartValidation signal (3 s; a time-out goes on). The deciding end (no
// role flag) keeps its first punched pair up while the signal is awaited (PunchedPairUpkeep)
// and returns it; the following end waits for the peer's signal first and returns the pair the
// peer kept up, or its own first when that did not show (follow_peer_choice). The steps of find_direct_path
// after the StartHolePunching signal.
SetupResult<HolePunchRecord> punch_and_start_validation(const std::vector<CandidatePair>& pairs,
                                                        const NegotiationResult& peer, const PunchReporter& report,
                                                        const SetupChannel& channel);

// The three-way PeerInfo / SynAck / Ack exchange over the new connection: `connection` sends on
// it and its inbox holds what arrived on it. True when both directions passed within `limit`.
bool verify_path(const SetupChannel& connection, const SocketAddress& chosenLocal, milliseconds limit = kVerifyLimit);

// After this end verified, the peer may still miss the one Ack it needs (lost on the way), and
// it only gets another in answer to a SynAck it sends for our PeerInfo, which we no longer send.
// The link calls this with what keeps arriving on the direct connection (never waits): a
// repeated PeerInfo is answered with SynAck and Ack (we hold its SynAck already, or we would
// not be done), a SynAck with Ack. Returns how many messages it answered.
int answer_after_verification(const SetupChannel& connection);

}  // namespace Mirn::P2p
