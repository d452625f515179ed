#include "p2p/direct_path.h"

#include "mirn_rs_utils/time.h"
#include "p2p/candidate_testing.h"
#include "p2p/local_candidates.h"
#include "p2p/stun_query.h"
#include "utils/log.h"

namespace Mirn::P2p {
namespace {

void report_phase(const ProgressReporter& report, SetupProgress::Phase phase) {
    if (report) report(SetupProgress{phase, {}, {}, {}});
}

int64_t clock_value() { return static_cast<int64_t>(mirn_rs_utils::time::now_ns()); }

}  // namespace

SetupResult<HolePunchRecord> find_direct_path(const AttemptInput& input, const SetupChannel& channel,
                                              const ProgressReporter& report) {
    const StopSignal& stop = *channel.stop;
    const SetupError punchFailed = SetupError::of(SetupError::Kind::HolePunchCandidate);
    if (report) report(SetupProgress{SetupProgress::Phase::Querying, input.settings.stunServer, {}, {}});
    SocketAddress bind = input.bindIp;
    bind.setPort(0);
    auto wan = query_wan_address(bind, input.settings.stunServer, Clock::now() + kStunQueryLimit, stop);
    if (!wan) return wan.error;

    auto candidates = gather_local_candidates(bind, input.bindDevice, input.settings);
    if (!candidates) return candidates.error;
    std::vector<SocketAddress> localAddrs;
    for (const LocalCandidate& c : *candidates.value) localAddrs.push_back(c.address);

    report_phase(report, SetupProgress::Phase::Negotiating);
    ExchangeInput exchange{CandidateAddrs{localAddrs, wan.value->wanAddress}, input.ownPublicKey, clock_value(),
                           input.encryptedLink};
    auto negotiated = exchange_candidates(channel, std::move(exchange));
    if (stop.raised()) return SetupError::of(SetupError::Kind::Stopped);
    if (!negotiated) return negotiated.error;
    const NegotiationResult& peer = *negotiated.value;

    TestingResult tested = test_candidates(*candidates.value, peer.peerAddrs.localAddrs, channel, peer.roleFlag);
    if (stop.raised()) return SetupError::of(SetupError::Kind::Stopped);
    if (!tested.peerStarted) {
        MIRN_LOG_DEBUG("The peer did not start testing candidates in time");
        return SetupError::of(SetupError::Kind::NegotiateCandidate);
    }
    // The WAN pair goes first, whatever testing found; it is never merged with the tested pairs.
    std::vector<CandidatePair> pairs{CandidatePair{wan.value->wanAddress, wan.value->socket, peer.peerAddrs.wanAddr}};
    pairs.insert(pairs.end(), tested.pairs.begin(), tested.pairs.end());

    if (exchange_phase_signal(channel, P2pMessage::Kind::StartHolePunching, kPhaseSignalLimit) == PhaseOutcome::Failed) {
        return punchFailed;
    }
    if (stop.raised()) return SetupError::of(SetupError::Kind::Stopped);
    const PunchReporter punchReport = [&](const SocketAddress& local, const SocketAddress& remote) {
        if (report) report(SetupProgress{SetupProgress::Phase::HolePunching, {}, local, remote});
    };
    return punch_and_start_validation(pairs, peer, punchReport, channel);
}

SetupResult<HolePunchRecord> punch_and_start_validation(const std::vector<CandidatePair>& pairs,
                                                        const NegotiationResult& peer, const PunchReporter& report,
                                                        const SetupChannel& channel) {
    const StopSignal& stop = *channel.stop;
    auto record = punch_holes(pairs, peer.roleFlag, peer.peerKey, report, stop);
    if (!record) return record.error;
    if (peer.roleFlag) {
        // This end follows the peer's choice (hole_punch.h: PeerChoiceWatch).
        const HolePunchRecord& own = *record.value;
        PhaseOutcome signal = PhaseOutcome::Failed;
        const auto chosen = follow_peer_choice(pairs, CandidatePair{own.local, own.socket, own.remote}, channel,
                                               Clock::now() + kPhaseSignalLimit, &signal);
        if (!chosen || stop.raised()) return SetupError::of(SetupError::Kind::Stopped);
        if (signal == PhaseOutcome::Failed) return SetupError::of(SetupError::Kind::HolePunchCandidate);
        return HolePunchRecord{chosen->local, chosen->remote, own.destinationSet, chosen->socket, own.peerKey};
    }
    PunchedPairUpkeep upkeep(*record.value);
    if (exchange_phase_signal(channel, P2pMessage::Kind::StartValidation, kPhaseSignalLimit, &upkeep) ==
        PhaseOutcome::Failed) {
        return SetupError::of(SetupError::Kind::HolePunchCandidate);
    }
    if (stop.raised()) return SetupError::of(SetupError::Kind::Stopped);
    return record;
}

bool verify_path(const SetupChannel& connection, const SocketAddress& chosenLocal, milliseconds limit) {
    const Clock::time_point start = Clock::now();
    Clock::time_point lastSend = start;
    bool gotPeerInfo = false;
    bool gotSynAck = false;
    bool gotAck = false;
    auto done = [&] { return gotPeerInfo && gotSynAck && gotAck; };
    while (Clock::now() - start < limit) {
        if (Clock::now() - lastSend > milliseconds(100)) {
            const PeerInfo own{CandidateAddrs{{chosenLocal}, chosenLocal}, std::nullopt, clock_value()};
            connection.send(P2pMessage::peerInfo(own));
            lastSend = Clock::now();
        }
        const SetupInbox::Taken taken = take_until(connection, std::min(start + limit, Clock::now() + kMessagePoll));
        if (taken.state == SetupInbox::State::Closed || connection.stop->raised()) return false;
        if (taken.state == SetupInbox::State::Message && taken.message.kind == P2pMessage::Kind::Negotiate) {
            switch (taken.message.negotiation.kind) {
                case NegotiationMessage::Kind::PeerInfo:
                    MIRN_LOG_TRACE("Got verification SYN");
                    gotPeerInfo = true;
                    connection.send(P2pMessage::negotiate({NegotiationMessage::Kind::SynAck, {}}));
                    break;
                case NegotiationMessage::Kind::SynAck:
                    MIRN_LOG_TRACE("Got verification SYN-ACK");
                    connection.send(P2pMessage::negotiate({NegotiationMessage::Kind::Ack, {}}));
                    gotSynAck = true;
                    break;
                case NegotiationMessage::Kind::Ack:
                    MIRN_LOG_TRACE("Got verification ACK");
                    gotAck = true;
                    break;
            }
        }
        if (done()) {
            MIRN_LOG_TRACE("Verification is done");
            return true;
        }
    }
    return done();
}

int answer_after_verification(const SetupChannel& connection) {
    int answered = 0;
    for (;;) {
        const SetupInbox::Taken taken = connection.inbox->tryTake();
        if (taken.state != SetupInbox::State::Message) return answered;
        if (taken.message.kind != P2pMessage::Kind::Negotiate) continue;
        const auto kind = taken.message.negotiation.kind;
        if (kind == NegotiationMessage::Kind::PeerInfo) {
            connection.send(P2pMessage::negotiate({NegotiationMessage::Kind::SynAck, {}}));
        }
        if (kind == NegotiationMessage::Kind::PeerInfo || kind == NegotiationMessage::Kind::SynAck) {
            connection.send(P2pMessage::negotiate({NegotiationMessage::Kind::Ack, {}}));
            ++answered;
        }
    }
}

}  // namespace Mirn::P2p
