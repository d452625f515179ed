#pragma once
// The Noise_IKpsk2_25519_ChaChaPoly_BLAKE2s handshake of the WireGuard protocol and its message
// layouts: building and consuming the initiation (148 bytes) and the response (92 bytes), the
// transport keys both ends derive, and the two MACs every handshake message ends with. No
// preshared key (the zero key). Pure functions over caller-owned state; any thread.
//
// The trap: consuming a message must not change anything the caller keeps unless the whole
// message authenticates; these functions write their outputs only on success.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "tunnel/tunnel_keys.h"
#include "tunnel/wg_crypto.h"

namespace Mirn::Tunnel::Wg {

using Crypto::Bytes16;
using Crypto::Bytes32;
using Crypto::ByteSpan;

enum MessageType : uint8_t { kInitiation = 1, kResponse = 2, kCookieReply = 3, kData = 4 };

inline constexpr size_t kInitiationSize = 148;
inline constexpr size_t kResponseSize = 92;
inline constexpr size_t kCookieReplySize = 64;
inline constexpr size_t kDataHeaderSize = 16;
inline constexpr size_t kDataMinSize = kDataHeaderSize + Crypto::kTagSize;  // a keep-alive
inline constexpr size_t kTimestampSize = 12;

using Timestamp = std::array<uint8_t, kTimestampSize>;

// TAI64N of a Unix time in nanoseconds; later times compare greater byte by byte.
Timestamp tai64n(uint64_t unixNs);

uint32_t read_u32(const uint8_t* p);
void write_u32(uint8_t* p, uint32_t value);
uint64_t read_u64(const uint8_t* p);
void write_u64(uint8_t* p, uint64_t value);

// HASH(label || public key): the mac1 key ("mac1----") and the cookie key ("cookie--") of the
// station that owns the public key.
Bytes32 mac1_key(const Key& publicKey);
Bytes32 cookie_key(const Key& publicKey);

// Writes mac1 (keyed with the receiver's mac1 key) and mac2 (keyed with the cookie, or zeros
// without one) into the last 32 bytes of a handshake message; returns mac1.
Bytes16 write_macs(std::span<uint8_t> message, const Bytes32& receiverMac1Key, const std::optional<Bytes16>& cookie);
bool mac1_valid(ByteSpan message, const Bytes32& ownMac1Key);
// mac2 against a cookie: MAC(cookie, message up to mac2).
bool mac2_valid(ByteSpan message, const Bytes16& cookie);

// What the initiator keeps between its initiation and the response.
struct InitiatorState {
    Bytes32 chainingKey{};
    Bytes32 hash{};
    SecretKey ephemeralPrivate;
    uint32_t localIndex = 0;
};

// The transport keys of one session, from the point of view of one end.
struct TransportKeys {
    SecretKey send;
    SecretKey receive;
};

// Builds an initiation to the peer (MACs not yet written).
void build_initiation(const KeyPair& own, const Key& peerPublic, uint32_t localIndex, const Timestamp& timestamp,
                      InitiatorState& state, std::span<uint8_t, kInitiationSize> out);

// A fully authenticated initiation: the sender's static key, index, timestamp and the state the
// response continues from.
struct ConsumedInitiation {
    Key peerPublic{};
    Key peerEphemeral{};
    uint32_t senderIndex = 0;
    Timestamp timestamp{};
    Bytes32 chainingKey{};
    Bytes32 hash{};
};
// Decrypts the static key and the timestamp; false when the message is not an initiation to
// `own` (MACs are the caller's).
bool consume_initiation(const KeyPair& own, ByteSpan message, ConsumedInitiation& out);

// Builds the response to a consumed initiation (MACs not yet written) and the responder's keys.
void build_response(const ConsumedInitiation& initiation, uint32_t localIndex,
                    std::span<uint8_t, kResponseSize> out, TransportKeys& keys);

// The initiator's side: the responder's index and the keys, or false when the response does not
// authenticate against the state.
bool consume_response(const KeyPair& own, const InitiatorState& state, ByteSpan message,
                      uint32_t& remoteIndex, TransportKeys& keys);

}  // namespace Mirn::Tunnel::Wg
