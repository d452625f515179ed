#include "p2p/hole_punch.h"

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

void send_packet(const UdpSocket& socket, const SocketAddress& remote, VerificationPacket packet, bool* ackSent) {
    const std::vector<uint8_t> bytes = encode_verification_packet(packet);
    if (const int error = socket.sendTo(bytes, remote)) {
        MIRN_LOG_DEBUG("Failed to send P2P hole punch packet: %s", std::strerror(error));
        return;
    }
    MIRN_LOG_TRACE("Sent %s to %s", display_name(packet), remote.toString().c_str());
    if (ackSent) *ackSent = true;
}

// One verification packet from the pair's remote: a Syn is answered with SynAck, a SynAck with
// Ack; an Ack sets `gotAck`.
void handle_packet(const UdpSocket& socket, const SocketAddress& remote, VerificationPacket packet, bool* ackSent,
                   bool* gotAck) {
    MIRN_LOG_TRACE("Got %s from %s", display_name(packet), remote.toString().c_str());
    if (packet == VerificationPacket::Syn) send_packet(socket, remote, VerificationPacket::SynAck, nullptr);
    if (packet == VerificationPacket::SynAck) send_packet(socket, remote, VerificationPacket::Ack, ackSent);
    if (packet == VerificationPacket::Ack) *gotAck = true;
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
    // The distinct sockets to watch.
    std::vector<std::shared_ptr<UdpSocket>> sockets;
    for (const CandidatePair& pair : pairs) {
        bool known = false;
        for (const auto& s : sockets) known = known || s == pair.socket;
        if (!known) sockets.push_back(pair.socket);
    }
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
            handle_packet(*socket_, remote_, *packet, &ackSent, &gotAck);
        }
    }
    if (now - lastSyn_ > kSynInterval) {
        send_packet(*socket_, remote_, VerificationPacket::Syn, nullptr);
        lastSyn_ = now;
    }
}

}  // namespace Mirn::P2p
