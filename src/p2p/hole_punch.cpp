#include "p2p/hole_punch.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "utils/log.h"

namespace Mirn::P2p {
namespace {

struct Punch {
    const CandidatePair* pair = nullptr;
    Clock::time_point started;
    Clock::time_point lastSyn;
    Clock::time_point turnEnd;
    bool ackSent = false;
    bool gotAck = false;
    bool over = false;  // gave up
    bool succeeded = false;
};

void send_packet(const UdpSocket& socket, const SocketAddress& remote, VerificationPacket packet, bool* ackSent,
                 bool chosenPairForm = false) {
    const std::vector<uint8_t> bytes = encode_verification_packet(packet, chosenPairForm);
    if (const int error = socket.sendTo(bytes, remote)) {
        MIRN_LOG_DEBUG("Failed to send P2P hole punch packet: %s", std::strerror(error));
        return;
    }
    MIRN_LOG_TRACE("Sent %s to %s", display_name(packet), remote.toString().c_str());
    if (ackSent) *ackSent = true;
}

// One verification packet from the pair's remote: a Syn is answered with SynAck, a SynAck with
// Ack (in the chosen pair's form when asked); an Ack sets `gotAck`.
void handle_packet(const UdpSocket& socket, const SocketAddress& remote, VerificationPacket packet, bool* ackSent,
                   bool* gotAck, bool chosenPairForm = false) {
    MIRN_LOG_TRACE("Got %s from %s", display_name(packet), remote.toString().c_str());
    if (packet == VerificationPacket::Syn) send_packet(socket, remote, VerificationPacket::SynAck, nullptr, chosenPairForm);
    if (packet == VerificationPacket::SynAck) send_packet(socket, remote, VerificationPacket::Ack, ackSent, chosenPairForm);
    if (packet == VerificationPacket::Ack) *gotAck = true;
}

// The sockets of `pairs`, each once (pairs share them).
std::vector<std::shared_ptr<UdpSocket>> distinct_sockets(const std::vector<CandidatePair>& pairs) {
    std::vector<std::shared_ptr<UdpSocket>> sockets;
    for (const CandidatePair& pair : pairs) {
        bool known = false;
        for (const auto& s : sockets) known = known || s == pair.socket;
        if (!known) sockets.push_back(pair.socket);
    }
    return sockets;
}

// The end of one turn of a pair's loop: succeed, give up, or start the next turn.
void end_turn(Punch& punch, Clock::time_point now) {
    if (punch.ackSent && punch.gotAck) {
        punch.succeeded = true;
        return;
    }
    if (now - punch.started >= kPunchGiveUp) {
        punch.over = true;
        MIRN_LOG_DEBUG("Failed to hole punch connection to P2P candidate");
        return;
    }
    if (now - punch.lastSyn > kSynInterval) {
        send_packet(*punch.pair->socket, punch.pair->remote, VerificationPacket::Syn, nullptr);
        punch.lastSyn = now;
    }
    punch.turnEnd = now + kPunchTurn;
}

}  // namespace

SetupResult<HolePunchRecord> punch_holes(const std::vector<CandidatePair>& pairs, bool roleFlag,
                                         const std::optional<KeyBytes>& peerKey, const PunchReporter& report,
                                         const StopSignal& stop, milliseconds limit) {
    const SetupError failed = SetupError::of(SetupError::Kind::HolePunchCandidate);
    const Clock::time_point deadline = Clock::now() + limit;
    std::vector<Punch> punches;
    punches.reserve(pairs.size());
    for (const CandidatePair& pair : pairs) {
        if (report) report(pair.local, pair.remote);
        MIRN_LOG_TRACE("Connecting to remote candidate: %s -> %s", pair.local.toString().c_str(),
                       pair.remote.toString().c_str());
        const Clock::time_point now = Clock::now();
        // The first Syn leaves on the second turn, after the first wait.
        punches.push_back(Punch{&pair, now, now, now + kPunchTurn});
    }
    const std::vector<std::shared_ptr<UdpSocket>> sockets = distinct_sockets(pairs);
    std::vector<uint8_t> buffer(2048);
    std::vector<pollfd> fds;
    for (;;) {
        const Punch* winner = nullptr;
        bool anyRunning = false;
        Clock::time_point wake = deadline;
        for (const Punch& p : punches) {
            if (p.succeeded && !winner) winner = &p;
            if (!p.succeeded && !p.over) {
                anyRunning = true;
                wake = std::min(wake, p.turnEnd);
            }
        }
        if (winner) {
            const CandidatePair& pair = *winner->pair;
            MIRN_LOG_TRACE("Hole punched to candidate with address: %s", pair.remote.toString().c_str());
            return HolePunchRecord{pair.local, pair.remote, roleFlag, pair.socket, peerKey};
        }
        if (!anyRunning || Clock::now() >= deadline) return failed;
        fds.clear();
        for (const auto& s : sockets) fds.push_back(pollfd{s->fd(), POLLIN, 0});
        const Wake woke = wait_readable(fds, wake, stop);
        if (woke == Wake::Stopped) return SetupError::of(SetupError::Kind::Stopped);
        const Clock::time_point now = Clock::now();
        if (woke == Wake::Ready) {
            for (size_t s = 0; s < sockets.size(); ++s) {
                if (!(fds[s].revents & POLLIN)) continue;
                while (auto got = sockets[s]->receive(buffer)) {
                    const auto packet = decode_verification_packet(std::span(buffer.data(), got->size));
                    for (Punch& p : punches) {
                        if (p.succeeded || p.over || p.pair->socket != sockets[s] || p.pair->remote != got->from) continue;
                        if (packet) handle_packet(*p.pair->socket, p.pair->remote, *packet, &p.ackSent, &p.gotAck);
                        end_turn(p, now);  // a received datagram ends the turn, decodable or not
                    }
                }
            }
        }
        for (Punch& p : punches) {
            if (!p.succeeded && !p.over && now >= p.turnEnd) end_turn(p, now);
        }
    }
}

PunchedPairUpkeep::PunchedPairUpkeep(const HolePunchRecord& record, milliseconds limit)
    : socket_(record.socket), remote_(record.remote), end_(Clock::now() + limit), lastSyn_(Clock::now() - kPunchTurn) {}

int PunchedPairUpkeep::fd() const { return Clock::now() < end_ ? socket_->fd() : -1; }

Clock::time_point PunchedPairUpkeep::due() const {
    return Clock::now() < end_ ? lastSyn_ + kPunchTurn : Clock::time_point::max();
}

void PunchedPairUpkeep::serve(Clock::time_point now) {
    if (now >= end_) return;
    bool ackSent = false;  // this end is done: its flags change nothing any more
    bool gotAck = false;
    while (auto got = socket_->receive(buffer_)) {
        if (got->from != remote_) continue;
        if (const auto packet = decode_verification_packet(std::span(buffer_.data(), got->size))) {
            handle_packet(*socket_, remote_, *packet, &ackSent, &gotAck, true);
        }
    }
    if (now - lastSyn_ > kSynInterval) {
        send_packet(*socket_, remote_, VerificationPacket::Syn, nullptr, true);
        lastSyn_ = now;
    }
}

PeerChoiceWatch::PeerChoiceWatch(std::vector<CandidatePair> pairs)
    : pairs_(std::move(pairs)), evidence_(pairs_.size(), 0), lastSyn_(Clock::now() - kPunchTurn) {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0) MIRN_LOG_DEBUG("No watch of the punched pairs: %s", std::strerror(errno));
    sockets_ = distinct_sockets(pairs_);
    for (const auto& socket : sockets_) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = socket->fd();
        if (epoll_ >= 0) epoll_ctl(epoll_, EPOLL_CTL_ADD, socket->fd(), &event);
    }
}

PeerChoiceWatch::~PeerChoiceWatch() {
    if (epoll_ >= 0) close(epoll_);
}

void PeerChoiceWatch::readAll() {
    for (const auto& socket : sockets_) {
        while (auto got = socket->receive(buffer_)) {
            const std::span<const uint8_t> bytes(buffer_.data(), got->size);
            const auto packet = decode_verification_packet(bytes);
            for (size_t i = 0; i < pairs_.size(); ++i) {
                const CandidatePair& pair = pairs_[i];
                if (pair.socket != socket || pair.remote != got->from) continue;
                bool ackSent = false, gotAck = false;  // the punching is over: they change nothing
                if (packet) handle_packet(*socket, pair.remote, *packet, &ackSent, &gotAck);
                if (!packet) continue;
                // Sent only once the peer chose, whenever it arrives: the peer's word.
                if (is_chosen_pair_form(bytes) && !marked_) marked_ = &pair;
                if (!watching_) continue;
                if (++evidence_[i] >= kPeerChoiceEvidence && !evidenced_) {
                    evidenced_ = &pair;
                    evidencedAt_ = Clock::now();
                }
            }
        }
    }
}

Clock::time_point PeerChoiceWatch::due() const {
    const Clock::time_point syn = lastSyn_ + kPunchTurn;
    return evidenced_ && !settled_ ? std::min(syn, evidencedAt_ + kPeerChoiceSettle) : syn;
}

void PeerChoiceWatch::serve(Clock::time_point now) {
    readAll();
    if (evidenced_ && now >= evidencedAt_ + kPeerChoiceSettle) settled_ = true;
    if (now - lastSyn_ > kSynInterval) {
        for (const CandidatePair& pair : pairs_) send_packet(*pair.socket, pair.remote, VerificationPacket::Syn, nullptr);
        lastSyn_ = now;
    }
}

void PeerChoiceWatch::startWatching() {
    readAll();  // sent before the peer's signal
    watching_ = true;
}

std::optional<CandidatePair> follow_peer_choice(const std::vector<CandidatePair>& pairs, const CandidatePair& ownFirst,
                                                const SetupChannel& channel, Clock::time_point deadline,
                                                PhaseOutcome* signal) {
    const StopSignal& stop = *channel.stop;
    PeerChoiceWatch watch(pairs);
    const PhaseOutcome awaited = await_phase_signal(channel, P2pMessage::Kind::StartValidation, deadline, &watch);
    if (stop.raised()) return std::nullopt;
    if (awaited == PhaseOutcome::Agreed) {
        watch.startWatching();
        const Clock::time_point watchEnd = std::min(deadline, Clock::now() + kPeerChoiceWatch);
        while (!watch.chosen() && Clock::now() < watchEnd && watch.fd() >= 0) {
            std::vector<pollfd> fds{pollfd{watch.fd(), POLLIN, 0}};
            if (wait_readable(fds, std::min(watchEnd, watch.due()), stop) == Wake::Stopped) return std::nullopt;
            watch.serve(Clock::now());
        }
    }
    const CandidatePair* told = watch.chosen() ? watch.chosen() : watch.evidenced();
    const CandidatePair chosen = told ? *told : ownFirst;
    if (!told) MIRN_LOG_DEBUG("The peer's choice of the punched pairs did not show: this end keeps its own");
    const PhaseOutcome sent = send_phase_signal(channel, P2pMessage::Kind::StartValidation, deadline, &watch);
    *signal = both_halves(sent, awaited);
    MIRN_LOG_TRACE("Following the peer's pair: %s -> %s", chosen.local.toString().c_str(), chosen.remote.toString().c_str());
    return chosen;
}

}  // namespace Mirn::P2p
