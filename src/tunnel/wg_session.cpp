/*
 * Drives one peer's session as a state machine fed by packets, datagrams and clock values.
 * Outgoing packets go through encapsulate, which seals them under the current pair or queues them
 * and starts a handshake. Incoming datagrams go through decapsulate, where a response installs a
 * new current pair and data may promote the responder's waiting pair; both then flush the queue.
 * updateTimers has to be called regularly, since retransmission, keep-alives and expiry happen
 * there. Expiry is final: once expired_ is set, the entry points refuse work and no keys are
 * installed again.
 */
#include "tunnel/wg_session.h"

#include <cstring>

namespace Mirn::Tunnel {
namespace {

constexpr size_t kQueueLimit = 64;
constexpr uint64_t kRetransmitJitterNs = 333000000ull;
constexpr uint64_t kWipeAfterNs = 3 * kRejectAfterTimeNs;

// Adds one to the timestamp as a big-endian number, carrying leftwards while a byte wraps to zero:
// an ending of 00 FF becomes 01 00. The result is therefore the smallest value that memcmp ranks
// above t.
Wg::Timestamp after(const Wg::Timestamp& t) {
    Wg::Timestamp next = t;
    for (int i = Wg::kTimestampSize - 1; i >= 0; --i) {
        if (++next[i] != 0) break;
    }
    return next;
}

// Cuts the inner packet at the length its IP header states, so padding never reaches the
// link; false for anything that is not a whole IPv4 or IPv6 packet.
bool cut_at_ip_length(std::vector<uint8_t>& packet) {
    if (packet.empty()) return false;
    size_t length = 0;
    const int version = packet[0] >> 4;
    if (version == 4 && packet.size() >= 20) {
        // The IPv4 total length includes the header, so a value below 20 is malformed. Bytes 00 54
        // mean 84, and a packet padded to 96 is cut to 84.
        length = static_cast<size_t>(packet[2]) << 8 | packet[3];
        if (length < 20) return false;
    } else if (version == 6 && packet.size() >= 40) {
        // The IPv6 field counts what follows the fixed 40-byte header, hence the addition; a field
        // of 0 still gives a valid 40-byte packet.
        length = (static_cast<size_t>(packet[4]) << 8 | packet[5]) + 40;
    } else {
        return false;
    }
    if (length > packet.size()) return false;
    packet.resize(length);
    return true;
}

}  // namespace

const char* session_error_name(SessionError error) {
    switch (error) {
        case SessionError::None: return "None";
        case SessionError::ConnectionExpired: return "ConnectionExpired";
        case SessionError::InvalidPacket: return "InvalidPacket";
        case SessionError::WrongIndex: return "WrongIndex";
        case SessionError::InvalidAeadTag: return "InvalidAeadTag";
        case SessionError::InvalidCounter: return "InvalidCounter";
        case SessionError::InvalidCookie: return "InvalidCookie";
        case SessionError::NoCurrentSession: return "NoCurrentSession";
        case SessionError::UnexpectedPacket: return "UnexpectedPacket";
    }
    return "Unknown";
}

WgSession::WgSession(const KeyPair& own, const Key& peerPublic, uint32_t localIndex24, uint32_t persistentKeepaliveS,
                     uint64_t nowNs)
    : own_(own), peerPublic_(peerPublic), index24_(localIndex24 & 0xFFFFFF),
      persistentKeepaliveNs_(persistentKeepaliveS * kNsPerSecond), cookies_(peerPublic), createdNs_(nowNs),
      lastHandshakeNs_(nowNs), lastSentNs_(nowNs) {}

WgSession::~WgSession() = default;

// The low byte counts handshakes and the upper 24 bits stay fixed, so an index leads back to this
// session: 0x00ABCD with counter 5 gives 0x00ABCD05. The counter wraps after 256 indices.
uint32_t WgSession::nextLocalIndex() { return index24_ << 8 | indexCounter_++; }

// Governs sending: accepts a null pair as not usable and refuses one that is exactly 180 s old or
// has used up its message counters. Callers must pass a clock that does not run behind bornNs,
// because the age is an unsigned difference.
bool WgSession::usable(const Keypair* kp, uint64_t nowNs) const {
    return kp && nowNs - kp->bornNs < kRejectAfterTimeNs && kp->sendCounter < kRejectAfterMessages;
}

bool WgSession::hasCurrentKeys(uint64_t nowNs) const { return !expired_ && usable(current_.get(), nowNs); }

void WgSession::startHandshake(uint64_t nowNs, uint64_t unixNs, Datagrams& out) {
    // The start of the attempt is recorded for the first initiation alone. Retransmissions reuse
    // the pending object, so the 90 s limit in updateTimers runs from the first try and not from
    // the latest.
    if (!handshake_) {
        attemptStartNs_ = nowNs;
        handshake_ = std::make_unique<PendingHandshake>();
    }
    Wg::Timestamp timestamp = Wg::tai64n(unixNs);
    // The peer refuses an initiation that is not newer than the last one it took from us.
    if (std::memcmp(timestamp.data(), lastTimestamp_.data(), timestamp.size()) <= 0) timestamp = after(lastTimestamp_);
    lastTimestamp_ = timestamp;
    std::vector<uint8_t> message(Wg::kInitiationSize);
    // Each initiation gets a fresh index and overwrites the pending state, so a late response to
    // an earlier one is then turned away as WrongIndex.
    Wg::build_initiation(own_, peerPublic_, nextLocalIndex(), timestamp, handshake_->state,
                         std::span<uint8_t, Wg::kInitiationSize>(message.data(), Wg::kInitiationSize));
    cookies_.stamp(message, nowNs);
    handshake_->sentNs = nowNs;
    // A random extra wait of less than 333 ms, redrawn for each initiation, keeps two peers that
    // started together from retransmitting in step.
    retransmitJitterNs_ = Crypto::random_u32() % kRetransmitJitterNs;
    lastSentNs_ = nowNs;
    out.push_back(std::move(message));
}

bool WgSession::initiate(uint64_t nowNs, uint64_t unixNs, bool force, Datagrams& out) {
    if (expired_) return false;
    if (!force && handshake_ && nowNs - handshake_->sentNs < kRekeyTimeoutNs) return false;
    startHandshake(nowNs, unixNs, out);
    return true;
}

// Seals one message under kp; an empty packet makes a keep-alive. Callers check usable first, as
// no limit on age or counter is enforced here.
void WgSession::sendData(Keypair& kp, std::span<const uint8_t> packet, uint64_t nowNs, uint64_t unixNs, Datagrams& out) {
    // Rounds up to a multiple of 16: 0 stays 0, 20 becomes 32, and the message is then 16 + 32 +
    // 16 = 64 bytes. The buffer starts zeroed, so the padding is zeros.
    const size_t padded = (packet.size() + 15) / 16 * 16;
    std::vector<uint8_t> message(Wg::kDataHeaderSize + padded + Crypto::kTagSize, 0);
    message[0] = Wg::kData;
    Wg::write_u32(message.data() + 4, kp.remoteIndex);
    // The counter is the AEAD nonce, so it advances with each message, keep-alives included, and
    // must not be reset while the pair lives.
    const uint64_t counter = kp.sendCounter++;
    Wg::write_u64(message.data() + 8, counter);
    uint8_t* body = message.data() + Wg::kDataHeaderSize;
    if (!packet.empty()) std::memcpy(body, packet.data(), packet.size());
    Crypto::aead_seal(kp.keys.send.bytes(), counter, Crypto::ByteSpan(body, padded), {}, body);
    out.push_back(std::move(message));
    lastSentNs_ = nowNs;
    // Any data message tells the peer that we are alive, so a keep-alive owed for received data is
    // no longer needed.
    needAck_ = false;
    // The clock starts at the first unanswered packet and later ones do not push it back;
    // otherwise steady sending would hide a dead peer. Keep-alives do not start it, as they call
    // for no answer.
    if (!packet.empty() && !unanswered_) {
        unanswered_ = true;
        unansweredSinceNs_ = nowNs;
    }
    // The initiator of a session renews it before its keys grow old.
    if (kp.initiator && !handshake_ &&
        (nowNs - kp.bornNs >= kRekeyAfterTimeNs || kp.sendCounter >= kRekeyAfterMessages)) {
        startHandshake(nowNs, unixNs, out);
    }
}

// None means sent or queued, not delivered. A full queue of 64 drops its oldest packet to admit
// the new one, and a handshake sent less than 5 s ago is left to finish.
SessionError WgSession::encapsulate(std::span<const uint8_t> packet, uint64_t nowNs, uint64_t unixNs, Datagrams& out) {
    if (expired_) return SessionError::ConnectionExpired;
    if (usable(current_.get(), nowNs)) {
        sendData(*current_, packet, nowNs, unixNs, out);
        return SessionError::None;
    }
    if (queue_.size() >= kQueueLimit) queue_.pop_front();
    queue_.emplace_back(packet.begin(), packet.end());
    if (!handshake_ || nowNs - handshake_->sentNs >= kRekeyTimeoutNs) startHandshake(nowNs, unixNs, out);
    return SessionError::None;
}

void WgSession::flushQueue(uint64_t nowNs, uint64_t unixNs, Datagrams& out) {
    while (!queue_.empty() && usable(current_.get(), nowNs)) {
        sendData(*current_, queue_.front(), nowNs, unixNs, out);
        queue_.pop_front();
    }
}

// The pair that was current stays as previous, so datagrams still in flight under it can be
// decrypted. The pair that was previous is destroyed.
void WgSession::installKeypair(std::unique_ptr<Keypair> kp) {
    previous_ = std::move(current_);
    current_ = std::move(kp);
}

// The new pair waits in next_ and replaces one still unconfirmed there; current_ keeps carrying
// our own traffic meanwhile. A handshake we started ourselves is not cancelled.
void WgSession::respond(const Wg::ConsumedInitiation& initiation, uint64_t nowNs, Datagrams& out) {
    if (expired_) return;
    auto kp = std::make_unique<Keypair>();
    std::vector<uint8_t> message(Wg::kResponseSize);
    kp->localIndex = nextLocalIndex();
    Wg::build_response(initiation, kp->localIndex, std::span<uint8_t, Wg::kResponseSize>(message.data(), Wg::kResponseSize),
                       kp->keys);
    cookies_.stamp(message, nowNs);
    kp->remoteIndex = initiation.senderIndex;
    kp->bornNs = nowNs;
    kp->initiator = false;
    // Used for sending once the initiator's first data message confirms it.
    next_ = std::move(kp);
    lastHandshakeNs_ = nowNs;
    lastSentNs_ = nowNs;
    out.push_back(std::move(message));
}

SessionError WgSession::takeResponse(std::span<const uint8_t> datagram, uint64_t nowNs, uint64_t unixNs, Datagrams& out) {
    if (!handshake_) return SessionError::UnexpectedPacket;
    auto kp = std::make_unique<Keypair>();
    uint32_t remoteIndex = 0;
    if (!Wg::consume_response(own_, handshake_->state, datagram, remoteIndex, kp->keys)) {
        // The exact size was checked in decapsulate, so offset 8 is readable. A matching index
        // means the cryptography failed; a different one means the response belongs to another
        // initiation.
        return Wg::read_u32(datagram.data() + 8) == handshake_->state.localIndex ? SessionError::InvalidAeadTag
                                                                                  : SessionError::WrongIndex;
    }
    kp->localIndex = handshake_->state.localIndex;
    kp->remoteIndex = remoteIndex;
    kp->bornNs = nowNs;
    kp->initiator = true;
    // The local index has been copied out by now, since this destroys the state. A responder pair
    // still waiting in next_ is dropped too: the pair from this response takes over.
    handshake_.reset();
    next_.reset();
    installKeypair(std::move(kp));
    lastHandshakeNs_ = nowNs;
    unanswered_ = false;
    // Must be read before flushQueue empties the queue; queued packets already serve as the
    // confirming data and make the extra keep-alive needless.
    const bool hadQueued = !queue_.empty();
    flushQueue(nowNs, unixNs, out);
    // The responder uses the new keys only after it hears data under them.
    if (!hadQueued) sendData(*current_, {}, nowNs, unixNs, out);
    return SessionError::None;
}

SessionError WgSession::takeData(std::span<const uint8_t> datagram, uint64_t nowNs, uint64_t unixNs, Datagrams& out,
                                 std::vector<uint8_t>& packet) {
    const uint32_t index = Wg::read_u32(datagram.data() + 4);
    Keypair* kp = nullptr;
    // All three pairs can receive: next_ because this may be its first data, previous_ because
    // datagrams may arrive after a key change.
    for (Keypair* candidate : {current_.get(), next_.get(), previous_.get()}) {
        if (candidate && candidate->localIndex == index) {
            kp = candidate;
            break;
        }
    }
    if (!kp) return SessionError::WrongIndex;
    if (nowNs - kp->bornNs >= kRejectAfterTimeNs) return SessionError::NoCurrentSession;
    const uint64_t counter = Wg::read_u64(datagram.data() + 8);
    if (!kp->replay.check(counter)) return SessionError::InvalidCounter;
    // Cannot wrap, because decapsulate has required at least kDataMinSize. A message of exactly
    // that size gives an empty packet.
    packet.resize(datagram.size() - Wg::kDataMinSize);
    if (!Crypto::aead_open(kp->keys.receive.bytes(), counter, datagram.subspan(Wg::kDataHeaderSize), {}, packet.data())) {
        packet.clear();
        return SessionError::InvalidAeadTag;
    }
    // The counter is recorded after the tag has opened. Recording it earlier would let a forged
    // datagram use up a counter that a genuine message still needs.
    kp->replay.accept(counter);
    // First authenticated data under the waiting pair proves that the initiator holds the keys.
    // Moving the unique_ptr does not move the pair, so kp stays valid and now equals current_.
    if (kp == next_.get()) {
        installKeypair(std::move(next_));
        flushQueue(nowNs, unixNs, out);
    }
    unanswered_ = false;
    if (packet.empty()) return SessionError::None;  // a keep-alive
    needAck_ = true;
    lastDataReceivedNs_ = nowNs;
    // Renews on receipt once the pair is 180 - 10 - 5 = 165 s old, for an initiator that mostly
    // receives and so may not reach the age check in sendData before the keys are refused.
    if (kp == current_.get() && kp->initiator && !handshake_ &&
        nowNs - kp->bornNs >= kRejectAfterTimeNs - kKeepaliveTimeoutNs - kRekeyTimeoutNs) {
        startHandshake(nowNs, unixNs, out);
    }
    // The datagram has authenticated by now, so the timers and replay window keep their changes
    // even if the inner packet is malformed.
    if (!cut_at_ip_length(packet)) {
        packet.clear();
        return SessionError::InvalidPacket;
    }
    return SessionError::None;
}

SessionError WgSession::decapsulate(std::span<const uint8_t> datagram, uint64_t nowNs, uint64_t unixNs, Datagrams& out,
                                    std::vector<uint8_t>& packet, bool& accepted) {
    packet.clear();
    accepted = false;
    if (expired_) return SessionError::ConnectionExpired;
    if (datagram.size() < 4) return SessionError::InvalidPacket;
    SessionError error = SessionError::UnexpectedPacket;
    switch (datagram[0]) {
        case Wg::kResponse:
            if (datagram.size() != Wg::kResponseSize) return SessionError::InvalidPacket;
            error = takeResponse(datagram, nowNs, unixNs, out);
            break;
        case Wg::kCookieReply:
            if (datagram.size() != Wg::kCookieReplySize) return SessionError::InvalidPacket;
            if (!handshake_ || Wg::read_u32(datagram.data() + 4) != handshake_->state.localIndex) return SessionError::WrongIndex;
            // A cookie changes what later handshakes carry, not the session itself.
            return cookies_.take(datagram, nowNs) ? SessionError::None : SessionError::InvalidCookie;
        case Wg::kData:
            if (datagram.size() < Wg::kDataMinSize) return SessionError::InvalidPacket;
            error = takeData(datagram, nowNs, unixNs, out, packet);
            // InvalidPacket from takeData concerns the inner packet of an authenticated message,
            // so it still counts as accepted; the size checks above return earlier with accepted
            // false.
            accepted = error == SessionError::None || error == SessionError::InvalidPacket;
            return error;
        default: break;
    }
    accepted = error == SessionError::None;
    return error;
}

bool WgSession::updateTimers(uint64_t nowNs, uint64_t unixNs, Datagrams& out) {
    if (expired_) return false;
    if (handshake_ && nowNs - handshake_->sentNs >= kRekeyTimeoutNs + retransmitJitterNs_) {
        if (nowNs - attemptStartNs_ >= kRekeyAttemptTimeNs) {
            handshake_.reset();
            queue_.clear();
            // Giving up on a handshake ends the session only if no usable keys remain; otherwise
            // the current pair goes on until a later trigger starts a new attempt.
            if (!usable(current_.get(), nowNs)) expired_ = true;
        } else {
            startHandshake(nowNs, unixNs, out);
        }
    }
    // lastHandshakeNs_ starts at creation, so a session that has not completed a handshake also
    // ends here after 540 s.
    if (!expired_ && nowNs - lastHandshakeNs_ >= kWipeAfterNs) expired_ = true;
    if (expired_) {
        current_.reset();
        previous_.reset();
        next_.reset();
        handshake_.reset();
        queue_.clear();
        return false;
    }
    const bool keys = usable(current_.get(), nowNs);
    if (needAck_ && keys && nowNs - lastDataReceivedNs_ >= kKeepaliveTimeoutNs) sendData(*current_, {}, nowNs, unixNs, out);
    // After 10 + 5 = 15 s without an answer. The flag is cleared first so that the next packet
    // sent starts a new measurement.
    if (unanswered_ && !handshake_ && nowNs - unansweredSinceNs_ >= kKeepaliveTimeoutNs + kRekeyTimeoutNs) {
        unanswered_ = false;
        startHandshake(nowNs, unixNs, out);
    }
    // Runs last because the steps above refresh lastSentNs_ when they send, which avoids a second
    // keep-alive in the same call. An interval of 0 turns it off.
    if (persistentKeepaliveNs_ && nowNs - lastSentNs_ >= persistentKeepaliveNs_) {
        if (keys) {
            sendData(*current_, {}, nowNs, unixNs, out);
        } else if (!handshake_) {
            startHandshake(nowNs, unixNs, out);
        }
    }
    return true;
}

}  // namespace Mirn::Tunnel
