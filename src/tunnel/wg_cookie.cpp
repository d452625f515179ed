/*
 * Sorts incoming tunnel datagrams by form and load, and keeps the sender's half of the cookie
 * exchange. A handshake message passes the cheap tests first: size, zero bytes, mac1, then the
 * count for the current period; only over the limit is a cookie computed and compared. The gate
 * stores no cookie per sender, since it can recompute one from its secret and the source bytes. On
 * the other side, stamp() must run before take(), because a reply decrypts only against the mac1
 * that stamp() remembered.
 */
#include "tunnel/wg_cookie.h"

#include <cstring>

namespace Mirn::Tunnel {
namespace {

constexpr uint64_t kSecond = 1000000000ull;
constexpr uint64_t kCookieSecretLifeNs = 120 * kSecond;
constexpr uint64_t kCookieLifeNs = 120 * kSecond;

}  // namespace

HandshakeGate::HandshakeGate(const Key& ownPublic, uint32_t handshakesPerSecond, uint64_t nowNs)
    : ownMac1Key_(Wg::mac1_key(ownPublic)), ownCookieKey_(Wg::cookie_key(ownPublic)), limit_(handshakesPerSecond),
      periodStartNs_(nowNs) {
    Crypto::random_bytes(secret_.data(), secret_.size());
    secretBornNs_ = nowNs;
}

// Call with mutex_ held: it may replace the secret. A new secret voids all cookies given out
// before, whatever their age: one issued 119 s after the secret was drawn fails from 120 s on, and
// its sender is answered with a new one.
Crypto::Bytes16 HandshakeGate::cookieFor(std::span<const uint8_t> source, uint64_t nowNs) {
    if (nowNs - secretBornNs_ >= kCookieSecretLifeNs) {
        Crypto::random_bytes(secret_.data(), secret_.size());
        secretBornNs_ = nowNs;
    }
    return Crypto::mac(Crypto::ByteSpan(secret_), source);
}

HandshakeGate::Result HandshakeGate::check(std::span<const uint8_t> datagram, std::span<const uint8_t> source,
                                           uint64_t nowNs, std::vector<uint8_t>& cookieReply) {
    Result result;
    if (datagram.size() < 4) return result.reason = "packet too short", result;
    result.type = datagram[0];
    if (datagram[1] != 0 || datagram[2] != 0 || datagram[3] != 0) return result.reason = "invalid packet", result;
    switch (datagram[0]) {
        case Wg::kInitiation:
        case Wg::kResponse: {
            const size_t expected = datagram[0] == Wg::kInitiation ? Wg::kInitiationSize : Wg::kResponseSize;
            if (datagram.size() != expected) return result.reason = "invalid packet size", result;
            break;
        }
        case Wg::kCookieReply:
            if (datagram.size() != Wg::kCookieReplySize) return result.reason = "invalid packet size", result;
            result.verdict = Verdict::Accept;
            return result;
        case Wg::kData:
            if (datagram.size() < Wg::kDataMinSize) return result.reason = "invalid packet size", result;
            // Accept vouches for type and size alone here; the contents of data messages and
            // cookie replies are not authenticated by the gate.
            result.verdict = Verdict::Accept;
            return result;
        default: return result.reason = "invalid packet type", result;
    }
    // Checked before the lock and the count, so messages made without knowledge of our public key
    // do not use up the period's allowance.
    if (!Wg::mac1_valid(datagram, ownMac1Key_)) return result.reason = "invalid mac1", result;
    std::lock_guard lock(mutex_);
    // With a limit of 100, messages 1 to 100 of a period pass without a cookie and number 101
    // needs one; with 0, the first already does.
    if (count_ < limit_) {
        ++count_;
        result.verdict = Verdict::Accept;
        return result;
    }
    const Crypto::Bytes16 cookie = cookieFor(source, nowNs);
    if (Wg::mac2_valid(datagram, cookie)) {
        result.verdict = Verdict::Accept;
        return result;
    }
    // Under load and no valid cookie: answer with one, bound to the message's mac1.
    cookieReply.assign(Wg::kCookieReplySize, 0);
    cookieReply[0] = Wg::kCookieReply;
    std::memcpy(cookieReply.data() + 4, datagram.data() + 4, 4);  // the sender's index
    uint8_t* nonce = cookieReply.data() + 8;
    Crypto::random_bytes(nonce, Crypto::kXNonceSize);
    // The last 32 bytes of a handshake message are mac1 and mac2, so this span is mac1. The reply
    // adds up to 4 + 4 + 24 + 16 + 16 = 64 bytes: type, index, nonce, cookie, tag.
    Crypto::xaead_seal(ownCookieKey_, nonce, Crypto::ByteSpan(cookie), datagram.subspan(datagram.size() - 32, 16),
                       cookieReply.data() + 32);
    result.verdict = Verdict::SendCookie;
    return result;
}

void HandshakeGate::resetCount(uint64_t nowNs) {
    std::lock_guard lock(mutex_);
    // The new period starts at the time of this call, so a period lasts at least a second and
    // longer when calls come late.
    if (nowNs - periodStartNs_ >= kSecond) {
        count_ = 0;
        periodStartNs_ = nowNs;
    }
}

CookieJar::CookieJar(const Key& peerPublic)
    : peerMac1Key(Wg::mac1_key(peerPublic)), peerCookieKey(Wg::cookie_key(peerPublic)) {}

void CookieJar::stamp(std::span<uint8_t> message, uint64_t nowNs) {
    // An expired cookie is dropped before the MACs are written, so it cannot go into this message.
    if (cookie && nowNs - cookieBornNs >= kCookieLifeNs) cookie.reset();
    lastMac1 = Wg::write_macs(message, peerMac1Key, cookie);
    sentMac1 = true;
}

bool CookieJar::take(std::span<const uint8_t> reply, uint64_t nowNs) {
    if (!sentMac1 || reply.size() != Wg::kCookieReplySize) return false;
    Crypto::Bytes16 value{};
    // Decrypting into a local value leaves the present cookie untouched on failure. A reply to an
    // earlier message fails too, since each stamp() replaces lastMac1.
    if (!Crypto::xaead_open(peerCookieKey, reply.data() + 8, reply.subspan(32, 32), Crypto::ByteSpan(lastMac1),
                            value.data())) {
        return false;
    }
    cookie = value;
    cookieBornNs = nowNs;
    return true;
}

}  // namespace Mirn::Tunnel
