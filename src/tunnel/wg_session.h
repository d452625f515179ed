#pragma once
// One peer's WireGuard session: its handshakes (as initiator or responder), its key pairs
// (current, previous, and the responder's next one that waits for the initiator's first data),
// transport data with counters and the replay window, cookies, and the protocol's timers: a new
// handshake after 120 s of key age (by the session's initiator) or 15 s without an answer,
// retransmission every 5 s for up to 90 s, keys refused after 180 s and wiped after 540 s,
// keep-alives 10 s after received data and every 5 s (persistent). Times are passed in
// (monotonic and Unix nanoseconds), so tests drive the clock.
//
// Not locked: its owner (the tunnel's peer) serialises every call. Datagrams to send are appended
// to `out`; received packets are written to `packet`.
//
// The trap: a datagram that fails authentication must change nothing (no timer, no counter,
// no key); each path decrypts into scratch space before it touches state.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "tunnel/replay_window.h"
#include "tunnel/tunnel_keys.h"
#include "tunnel/wg_cookie.h"
#include "tunnel/wg_handshake.h"

namespace Mirn::Tunnel {

inline constexpr uint64_t kNsPerSecond = 1000000000ull;
inline constexpr uint64_t kRekeyAfterTimeNs = 120 * kNsPerSecond;
inline constexpr uint64_t kRejectAfterTimeNs = 180 * kNsPerSecond;
inline constexpr uint64_t kRekeyAttemptTimeNs = 90 * kNsPerSecond;
inline constexpr uint64_t kRekeyTimeoutNs = 5 * kNsPerSecond;
inline constexpr uint64_t kKeepaliveTimeoutNs = 10 * kNsPerSecond;
inline constexpr uint64_t kRekeyAfterMessages = uint64_t{1} << 60;

enum class SessionError : uint8_t {
    None,
    ConnectionExpired,
    InvalidPacket,
    WrongIndex,
    InvalidAeadTag,
    InvalidCounter,
    InvalidCookie,
    NoCurrentSession,
    UnexpectedPacket,
};
const char* session_error_name(SessionError error);

using Datagrams = std::vector<std::vector<uint8_t>>;

class WgSession {
public:
    // `localIndex24`: the upper 24 bits of every session index this session hands out.
    WgSession(const KeyPair& own, const Key& peerPublic, uint32_t localIndex24, uint32_t persistentKeepaliveS,
              uint64_t nowNs);
    ~WgSession();

    const Key& peerPublic() const { return peerPublic_; }

    // A handshake initiation; without `force` nothing while one sent less than 5 s ago waits.
    bool initiate(uint64_t nowNs, uint64_t unixNs, bool force, Datagrams& out);
    // Encrypts one inner packet (queued, with a handshake started, while there are no keys).
    SessionError encapsulate(std::span<const uint8_t> packet, uint64_t nowNs, uint64_t unixNs, Datagrams& out);
    // A response, cookie reply or data message for this session. A data packet is written to
    // `packet` (empty for a keep-alive). `accepted` tells that the datagram authenticated.
    SessionError decapsulate(std::span<const uint8_t> datagram, uint64_t nowNs, uint64_t unixNs, Datagrams& out,
                             std::vector<uint8_t>& packet, bool& accepted);
    // Answers an initiation that the tunnel authenticated (MACs, AEAD, timestamp).
    void respond(const Wg::ConsumedInitiation& initiation, uint64_t nowNs, Datagrams& out);
    // The timers; false once the connection has expired (nothing is sent from then on).
    bool updateTimers(uint64_t nowNs, uint64_t unixNs, Datagrams& out);

    // For tests and the link-time query.
    bool hasCurrentKeys(uint64_t nowNs) const;
    bool handshakeInFlight() const { return handshake_ != nullptr; }

private:
    struct Keypair {
        Wg::TransportKeys keys;
        uint32_t localIndex = 0;
        uint32_t remoteIndex = 0;
        uint64_t bornNs = 0;
        uint64_t sendCounter = 0;
        ReplayWindow replay;
        bool initiator = false;
    };
    struct PendingHandshake {
        Wg::InitiatorState state;
        uint64_t sentNs = 0;
    };

    uint32_t nextLocalIndex();
    bool usable(const Keypair* kp, uint64_t nowNs) const;
    void sendData(Keypair& kp, std::span<const uint8_t> packet, uint64_t nowNs, uint64_t unixNs, Datagrams& out);
    void startHandshake(uint64_t nowNs, uint64_t unixNs, Datagrams& out);
    void flushQueue(uint64_t nowNs, uint64_t unixNs, Datagrams& out);
    SessionError takeResponse(std::span<const uint8_t> datagram, uint64_t nowNs, uint64_t unixNs, Datagrams& out);
    SessionError takeData(std::span<const uint8_t> datagram, uint64_t nowNs, uint64_t unixNs, Datagrams& out,
                          std::vector<uint8_t>& packet);
    void installKeypair(std::unique_ptr<Keypair> kp);

    KeyPair own_;
    Key peerPublic_{};
    uint32_t index24_ = 0;
    uint8_t indexCounter_ = 0;
    uint64_t persistentKeepaliveNs_ = 0;
    CookieJar cookies_;

    std::unique_ptr<Keypair> current_;
    std::unique_ptr<Keypair> previous_;
    std::unique_ptr<Keypair> next_;
    std::unique_ptr<PendingHandshake> handshake_;
    uint64_t attemptStartNs_ = 0;
    uint64_t retransmitJitterNs_ = 0;
    Wg::Timestamp lastTimestamp_{};

    uint64_t createdNs_ = 0;
    uint64_t lastHandshakeNs_ = 0;  // creation until the first handshake completes
    uint64_t lastSentNs_ = 0;
    uint64_t lastDataReceivedNs_ = 0;
    bool needAck_ = false;
    bool unanswered_ = false;  // data sent since the last authenticated receive
    uint64_t unansweredSinceNs_ = 0;
    bool expired_ = false;
    std::deque<std::vector<uint8_t>> queue_;
};

}  // namespace Mirn::Tunnel
