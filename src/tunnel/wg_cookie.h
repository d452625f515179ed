#pragma once
// The handshake gate of one tunnel (WireGuard's cookie mechanism). Every received datagram passes
// it first: it checks the message type and size, and for handshake messages the first MAC
// (keyed with this station's public key). It counts handshake messages per second; beyond the
// limit the station is under load and a handshake message must also carry a second MAC made
// with a cookie bound to the sender's address, else the gate answers with a cookie reply
// (XChaCha20-Poly1305, keyed with this station's public key) instead of doing the expensive
// Diffie-Hellman work. The cookie secret changes every two minutes.
//
// Shared by the receive path and the timers thread (resetCount); it locks itself.

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "tunnel/wg_handshake.h"

namespace Mirn::Tunnel {

class HandshakeGate {
public:
    enum class Verdict : uint8_t { Accept, SendCookie, Refuse };
    struct Result {
        Verdict verdict = Verdict::Refuse;
        uint8_t type = 0;
        const char* reason = "";  // for a refusal
    };

    HandshakeGate(const Key& ownPublic, uint32_t handshakesPerSecond, uint64_t nowNs);

    // `source` is the sender's address and port as bytes (the cookie is bound to it). With
    // SendCookie, `cookieReply` holds the 64-byte reply for the sender.
    Result check(std::span<const uint8_t> datagram, std::span<const uint8_t> source, uint64_t nowNs,
                 std::vector<uint8_t>& cookieReply);
    // Starts a new counting period when a second has passed.
    void resetCount(uint64_t nowNs);

private:
    Crypto::Bytes16 cookieFor(std::span<const uint8_t> source, uint64_t nowNs);

    std::mutex mutex_;
    Crypto::Bytes32 ownMac1Key_{};
    Crypto::Bytes32 ownCookieKey_{};
    uint32_t limit_ = 0;
    uint32_t count_ = 0;
    uint64_t periodStartNs_ = 0;
    Crypto::Bytes32 secret_{};
    uint64_t secretBornNs_ = 0;
};

// The initiator's side of cookies for one peer: the last mac1 sent (a cookie reply is bound to
// it) and the cookie received, used as the second MAC for two minutes. The session's lock
// guards it.
struct CookieJar {
    Crypto::Bytes32 peerMac1Key{};
    Crypto::Bytes32 peerCookieKey{};
    Crypto::Bytes16 lastMac1{};
    bool sentMac1 = false;
    std::optional<Crypto::Bytes16> cookie;
    uint64_t cookieBornNs = 0;

    explicit CookieJar(const Key& peerPublic);
    // Writes both MACs into an outgoing handshake message.
    void stamp(std::span<uint8_t> message, uint64_t nowNs);
    // Takes a cookie reply; false when it does not decrypt against the last mac1.
    bool take(std::span<const uint8_t> reply, uint64_t nowNs);
};

}  // namespace Mirn::Tunnel
