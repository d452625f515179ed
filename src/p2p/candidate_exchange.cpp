#include "p2p/candidate_exchange.h"

#include "utils/log.h"

namespace Mirn::P2p {

SetupResult<NegotiationResult> exchange_candidates(const SetupChannel& channel, ExchangeInput input,
                                                   milliseconds limit) {
    const SetupError failed = SetupError::of(SetupError::Kind::NegotiateCandidate);
    PeerInfo own{std::move(input.ownAddrs), input.ownKey, input.ownClock};
    if (const size_t dropped = trim_to_datagram(own)) {
        MIRN_LOG_DEBUG("%zu local candidate addresses left out: the list must fit one datagram", dropped);
    }
    // The own PeerInfo is the one message with no earlier deadline: give it the step's limit.
    if (send_until(channel, P2pMessage::peerInfo(own), Clock::now() + limit) != SendOutcome::Sent) return failed;
    const Clock::time_point started = Clock::now();
    const Clock::time_point deadline = started + limit;

    std::optional<PeerInfo> peer;
    bool gotSynAck = false;
    bool gotAck = false;
    auto done = [&] { return peer && gotSynAck && gotAck; };
    while (Clock::now() < deadline) {
        const SetupInbox::Taken taken = take_until(channel, std::min(deadline, Clock::now() + kMessagePoll));
        if (channel.stop->raised()) return failed;
        if (taken.state == SetupInbox::State::Closed) return failed;
        if (taken.state == SetupInbox::State::Message && taken.message.kind == P2pMessage::Kind::Negotiate) {
            const NegotiationMessage& m = taken.message.negotiation;
            switch (m.kind) {
                case NegotiationMessage::Kind::PeerInfo: {
                    MIRN_LOG_TRACE("Got Candidate Addr");
                    if (input.requirePeerKey && !m.peerInfo.key) {
                        MIRN_LOG_DEBUG("Ignoring a PeerInfo without a key on an encrypted link");
                        break;
                    }
                    peer = m.peerInfo;
                    const auto answer = P2pMessage::negotiate({NegotiationMessage::Kind::SynAck, {}});
                    if (send_until(channel, answer, deadline) != SendOutcome::Sent) {
                        MIRN_LOG_ERROR("Failed to send CandidateListSynAck: the link's set-up queue is full or closed");
                    }
                    break;
                }
                case NegotiationMessage::Kind::SynAck: {
                    MIRN_LOG_TRACE("Got CandidateListSynAck");
                    const auto answer = P2pMessage::negotiate({NegotiationMessage::Kind::Ack, {}});
                    if (send_until(channel, answer, deadline) == SendOutcome::Sent) {
                        gotSynAck = true;
                    } else {
                        MIRN_LOG_ERROR("Failed to send CandidateListAck: the link's set-up queue is full or closed");
                    }
                    break;
                }
                case NegotiationMessage::Kind::Ack:
                    MIRN_LOG_TRACE("Got CandidateListAck");
                    gotAck = true;
                    break;
            }
        }
        if (done()) {
            MIRN_LOG_TRACE("Negotiation is done");
            break;
        }
    }
    if (!done()) return failed;
    return NegotiationResult{peer->addrs, peer->key, input.ownClock <= peer->clock};
}

}  // namespace Mirn::P2p
