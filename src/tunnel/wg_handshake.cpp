/*
 * Runs both ends of the handshake as a chain of key derivations over a chaining key and a running
 * transcript hash. The initiator builds an initiation and keeps its InitiatorState; the responder
 * consumes that message, continues from the ConsumedInitiation to build the response and gets its
 * transport keys; the initiator then consumes the response against the kept state and gets the
 * same keys with the directions swapped. Each consume function must repeat the mixing steps of its
 * build function in the same order, because one difference in chaining key or hash makes the next
 * decryption fail. MACs are written and checked by separate calls, after building and apart from
 * consuming.
 */
#include "tunnel/wg_handshake.h"

#include <cstring>
#include <string_view>

namespace Mirn::Tunnel::Wg {
namespace {

constexpr std::string_view kConstruction = "Noise_IKpsk2_25519_ChaChaPoly_BLAKE2s";
constexpr std::string_view kIdentifier = "WireGuard v1 zx2c4 Jason@zx2c4.com";
constexpr std::string_view kLabelMac1 = "mac1----";
constexpr std::string_view kLabelCookie = "cookie--";

ByteSpan bytes_of(std::string_view text) { return ByteSpan(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }
ByteSpan bytes_of(const Bytes32& b) { return ByteSpan(b.data(), b.size()); }

struct Initial {
    Bytes32 chainingKey;
    Bytes32 hashPrefix;  // HASH(C || identifier), before the responder's key is mixed in
};

// These two hashes depend on constants only, so they are computed once, on first use.
// Initialisation of a function-local static is thread-safe in C++, which lets handshakes start on
// several threads without a lock here.
const Initial& initial() {
    static const Initial value = [] {
        Initial v;
        v.chainingKey = Crypto::hash(bytes_of(kConstruction));
        v.hashPrefix = Crypto::hash(bytes_of(v.chainingKey), bytes_of(kIdentifier));
        return v;
    }();
    return value;
}

// Folds data into the transcript. The result is the associated data of the next AEAD, so that tag
// also vouches for everything hashed before it.
Bytes32 mix_hash(const Bytes32& h, ByteSpan data) { return Crypto::hash(bytes_of(h), data); }

// Offsets of the initiation.
constexpr size_t kInitSender = 4, kInitEphemeral = 8, kInitStatic = 40, kInitTimestamp = 88;
// Offsets of the response.
constexpr size_t kRespSender = 4, kRespReceiver = 8, kRespEphemeral = 12, kRespEmpty = 44;

// The responder's part of the response key schedule shared by both ends: mixes the responder's
// ephemeral and the zero preshared key; gives the key of the empty AEAD.
void psk_step(Bytes32& ck, Bytes32& h, Bytes32& key) {
    const Bytes32 zeroPsk{};
    Bytes32 tau{};
    Crypto::kdf(ck, bytes_of(zeroPsk), &ck, &tau, &key);
    // tau enters the transcript before the empty AEAD is sealed or opened, which ties that tag to
    // the preshared-key step as well as to the messages.
    h = mix_hash(h, bytes_of(tau));
    Crypto::wipe(tau.data(), tau.size());
}

// Both ends derive the same pair in the same order; the flag decides which half is for sending.
// The initiator sends with first and the responder receives with first, so passing the wrong flag
// leaves both ends unable to decrypt each other.
void derive_transport(const Bytes32& ck, bool initiator, TransportKeys& keys) {
    Bytes32 first{}, second{};
    Crypto::kdf(ck, {}, &first, &second, nullptr);
    keys.send.bytes() = initiator ? first : second;
    keys.receive.bytes() = initiator ? second : first;
    Crypto::wipe(first.data(), first.size());
    Crypto::wipe(second.data(), second.size());
}

}  // namespace

// Eight bytes of seconds offset by 2^62, then four bytes of nanoseconds, both big-endian so that
// memcmp orders by time. For unixNs = 1500000000 the seconds are 2^62 + 1 and the nanoseconds
// 500000000, giving 40 00 00 00 00 00 00 01 1D CD 65 00.
Timestamp tai64n(uint64_t unixNs) {
    Timestamp t{};
    const uint64_t seconds = (uint64_t{1} << 62) + unixNs / 1000000000ull;
    const uint32_t nanos = static_cast<uint32_t>(unixNs % 1000000000ull);
    for (int i = 0; i < 8; ++i) t[i] = static_cast<uint8_t>(seconds >> (56 - 8 * i));
    for (int i = 0; i < 4; ++i) t[8 + i] = static_cast<uint8_t>(nanos >> (24 - 8 * i));
    return t;
}

// Little-endian whatever the host's byte order, and without an alignment requirement on p. Bytes
// 01 02 00 00 read as 513. The casts come before the shifts so that a high top byte is not shifted
// into the sign bit of an int.
uint32_t read_u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void write_u32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t read_u64(const uint8_t* p) { return static_cast<uint64_t>(read_u32(p)) | static_cast<uint64_t>(read_u32(p + 4)) << 32; }

void write_u64(uint8_t* p, uint64_t value) {
    write_u32(p, static_cast<uint32_t>(value));
    write_u32(p + 4, static_cast<uint32_t>(value >> 32));
}

Bytes32 mac1_key(const Key& publicKey) { return Crypto::hash(bytes_of(kLabelMac1), ByteSpan(publicKey)); }
Bytes32 cookie_key(const Key& publicKey) { return Crypto::hash(bytes_of(kLabelCookie), ByteSpan(publicKey)); }

// The message must hold at least 32 bytes, since the offset is an unsigned subtraction, and
// everything before the MACs must be final. In an initiation mac1 sits at 116 and mac2 at 132; in
// a response they sit at 60 and 76.
Bytes16 write_macs(std::span<uint8_t> message, const Bytes32& receiverMac1Key, const std::optional<Bytes16>& cookie) {
    const size_t mac1At = message.size() - 32;
    const Bytes16 mac1 = Crypto::mac(bytes_of(receiverMac1Key), ByteSpan(message.data(), mac1At));
    std::memcpy(message.data() + mac1At, mac1.data(), mac1.size());
    Bytes16 mac2{};
    // mac2 also covers the 16 bytes of mac1, so mac1 has to be in the buffer before this runs.
    if (cookie) mac2 = Crypto::mac(ByteSpan(*cookie), ByteSpan(message.data(), mac1At + 16));
    std::memcpy(message.data() + mac1At + 16, mac2.data(), mac2.size());
    return mac1;
}

bool mac1_valid(ByteSpan message, const Bytes32& ownMac1Key) {
    // Keeps the subtraction below from wrapping to a huge offset on a short message.
    if (message.size() < 32) return false;
    const size_t mac1At = message.size() - 32;
    const Bytes16 expected = Crypto::mac(bytes_of(ownMac1Key), message.first(mac1At));
    return Crypto::equal(expected.data(), message.data() + mac1At, expected.size());
}

bool mac2_valid(ByteSpan message, const Bytes16& cookie) {
    if (message.size() < 32) return false;
    const size_t mac2At = message.size() - 16;
    const Bytes16 expected = Crypto::mac(ByteSpan(cookie), message.first(mac2At));
    return Crypto::equal(expected.data(), message.data() + mac2At, expected.size());
}

// The chaining key absorbs the ephemeral public key, then the ephemeral-static secret, then the
// static-static secret. The first secret encrypts our static key, the second the timestamp, so the
// peer can learn who is calling before it needs our static key for the second step.
void build_initiation(const KeyPair& own, const Key& peerPublic, uint32_t localIndex, const Timestamp& timestamp,
                      InitiatorState& state, std::span<uint8_t, kInitiationSize> out) {
    std::memset(out.data(), 0, out.size());
    out[0] = kInitiation;
    write_u32(out.data() + kInitSender, localIndex);
    Bytes32 ck = initial().chainingKey;
    Bytes32 h = mix_hash(initial().hashPrefix, ByteSpan(peerPublic));
    Crypto::random_bytes(state.ephemeralPrivate.bytes().data(), 32);
    const Key ephemeralPublic = Crypto::x25519_public(state.ephemeralPrivate.bytes());
    Crypto::kdf(ck, ByteSpan(ephemeralPublic), &ck, nullptr, nullptr);
    std::memcpy(out.data() + kInitEphemeral, ephemeralPublic.data(), 32);
    h = mix_hash(h, ByteSpan(ephemeralPublic));
    Bytes32 shared{}, key{};
    // A peer key of low order makes the shared secret zero; the initiation then cannot
    // authenticate at the peer, which is the right outcome for a key that is not a station's.
    Crypto::x25519(state.ephemeralPrivate.bytes(), peerPublic, shared);
    Crypto::kdf(ck, bytes_of(shared), &ck, &key, nullptr);
    // Counter 0 serves both seals of this message because the kdf call before each one replaces
    // the key; no key is used twice.
    Crypto::aead_seal(key, 0, ByteSpan(own.publicKey), bytes_of(h), out.data() + kInitStatic);
    // The transcript takes the ciphertext with its tag (32 + 16 = 48 bytes), not the plaintext;
    // the receiver hashes the same bytes from the wire. The timestamp follows the same rule with
    // 12 + 16 = 28.
    h = mix_hash(h, ByteSpan(out.data() + kInitStatic, 48));
    Crypto::x25519(own.privateKey.bytes(), peerPublic, shared);
    Crypto::kdf(ck, bytes_of(shared), &ck, &key, nullptr);
    Crypto::aead_seal(key, 0, ByteSpan(timestamp), bytes_of(h), out.data() + kInitTimestamp);
    h = mix_hash(h, ByteSpan(out.data() + kInitTimestamp, 28));
    state.chainingKey = ck;
    state.hash = h;
    state.localIndex = localIndex;
    Crypto::wipe(shared.data(), shared.size());
    Crypto::wipe(key.data(), key.size());
    Crypto::wipe(ck.data(), ck.size());
}

// Mirrors build_initiation with the roles of the keys exchanged: own private key with the sender's
// ephemeral, then with the static key just decrypted. Work goes into a local result, and ok
// carries the first failure past the remaining steps to the shared wiping at the end.
bool consume_initiation(const KeyPair& own, ByteSpan message, ConsumedInitiation& out) {
    if (message.size() != kInitiationSize || message[0] != kInitiation) return false;
    ConsumedInitiation result;
    result.senderIndex = read_u32(message.data() + kInitSender);
    std::memcpy(result.peerEphemeral.data(), message.data() + kInitEphemeral, 32);
    Bytes32 ck = initial().chainingKey;
    Bytes32 h = mix_hash(initial().hashPrefix, ByteSpan(own.publicKey));
    Crypto::kdf(ck, ByteSpan(result.peerEphemeral), &ck, nullptr, nullptr);
    h = mix_hash(h, ByteSpan(result.peerEphemeral));
    Bytes32 shared{}, key{};
    bool ok = Crypto::x25519(own.privateKey.bytes(), result.peerEphemeral, shared);
    if (ok) {
        Crypto::kdf(ck, bytes_of(shared), &ck, &key, nullptr);
        ok = Crypto::aead_open(key, 0, message.subspan(kInitStatic, 48), bytes_of(h), result.peerPublic.data());
    }
    if (ok) {
        h = mix_hash(h, message.subspan(kInitStatic, 48));
        // peerPublic can be used here only because the AEAD above has opened; before that its
        // bytes are not established as the sender's key.
        ok = Crypto::x25519(own.privateKey.bytes(), result.peerPublic, shared);
    }
    if (ok) {
        Crypto::kdf(ck, bytes_of(shared), &ck, &key, nullptr);
        ok = Crypto::aead_open(key, 0, message.subspan(kInitTimestamp, 28), bytes_of(h), result.timestamp.data());
    }
    if (ok) {
        h = mix_hash(h, message.subspan(kInitTimestamp, 28));
        result.chainingKey = ck;
        result.hash = h;
        // The copy must precede the wipes below, which clear the chaining key of the local result
        // and leave the caller's copy intact.
        out = result;
    }
    Crypto::wipe(shared.data(), shared.size());
    Crypto::wipe(key.data(), key.size());
    Crypto::wipe(ck.data(), ck.size());
    Crypto::wipe(result.chainingKey.data(), result.chainingKey.size());
    return ok;
}

// Continues the transcript where consume_initiation stopped, so it needs a result for which that
// function returned true. A fresh ephemeral is combined with the initiator's ephemeral and then
// with its static key; the second makes the final keys depend on the initiator holding its private
// key.
void build_response(const ConsumedInitiation& initiation, uint32_t localIndex,
                    std::span<uint8_t, kResponseSize> out, TransportKeys& keys) {
    std::memset(out.data(), 0, out.size());
    out[0] = kResponse;
    write_u32(out.data() + kRespSender, localIndex);
    write_u32(out.data() + kRespReceiver, initiation.senderIndex);
    Bytes32 ck = initiation.chainingKey;
    Bytes32 h = initiation.hash;
    SecretKey ephemeral;
    Crypto::random_bytes(ephemeral.bytes().data(), 32);
    const Key ephemeralPublic = Crypto::x25519_public(ephemeral.bytes());
    std::memcpy(out.data() + kRespEphemeral, ephemeralPublic.data(), 32);
    Crypto::kdf(ck, ByteSpan(ephemeralPublic), &ck, nullptr, nullptr);
    h = mix_hash(h, ByteSpan(ephemeralPublic));
    Bytes32 shared{}, key{};
    Crypto::x25519(ephemeral.bytes(), initiation.peerEphemeral, shared);
    Crypto::kdf(ck, bytes_of(shared), &ck, nullptr, nullptr);
    Crypto::x25519(ephemeral.bytes(), initiation.peerPublic, shared);
    Crypto::kdf(ck, bytes_of(shared), &ck, nullptr, nullptr);
    psk_step(ck, h, key);
    // Sealing an empty plaintext yields just the 16-byte tag, at 44 to 59, directly before mac1.
    // It proves to the initiator that the responder reached the same chaining key and transcript.
    Crypto::aead_seal(key, 0, {}, bytes_of(h), out.data() + kRespEmpty);
    derive_transport(ck, false, keys);
    Crypto::wipe(shared.data(), shared.size());
    Crypto::wipe(key.data(), key.size());
    Crypto::wipe(ck.data(), ck.size());
}

// The state is read-only here, so a response that fails leaves the pending handshake able to
// accept a genuine one later. remoteIndex and keys are assigned after the tag has opened.
bool consume_response(const KeyPair& own, const InitiatorState& state, ByteSpan message,
                      uint32_t& remoteIndex, TransportKeys& keys) {
    if (message.size() != kResponseSize || message[0] != kResponse) return false;
    // A cheap comparison that turns away responses to another or an already replaced initiation
    // before any curve arithmetic.
    if (read_u32(message.data() + kRespReceiver) != state.localIndex) return false;
    Key ephemeralPublic{};
    std::memcpy(ephemeralPublic.data(), message.data() + kRespEphemeral, 32);
    Bytes32 ck = state.chainingKey;
    Bytes32 h = state.hash;
    Crypto::kdf(ck, ByteSpan(ephemeralPublic), &ck, nullptr, nullptr);
    h = mix_hash(h, ByteSpan(ephemeralPublic));
    Bytes32 shared{}, key{};
    // Same two secrets as in build_response, computed from the other side: our ephemeral private
    // key, then our static private key, each with the responder's ephemeral.
    bool ok = Crypto::x25519(state.ephemeralPrivate.bytes(), ephemeralPublic, shared);
    if (ok) {
        Crypto::kdf(ck, bytes_of(shared), &ck, nullptr, nullptr);
        ok = Crypto::x25519(own.privateKey.bytes(), ephemeralPublic, shared);
    }
    if (ok) {
        Crypto::kdf(ck, bytes_of(shared), &ck, nullptr, nullptr);
        psk_step(ck, h, key);
        // The plaintext is empty, but aead_open still takes an output pointer; nothing is read
        // from this byte.
        uint8_t nothing[1];
        ok = Crypto::aead_open(key, 0, message.subspan(kRespEmpty, 16), bytes_of(h), nothing);
    }
    if (ok) {
        remoteIndex = read_u32(message.data() + kRespSender);
        derive_transport(ck, true, keys);
    }
    Crypto::wipe(shared.data(), shared.size());
    Crypto::wipe(key.data(), key.size());
    Crypto::wipe(ck.data(), ck.size());
    return ok;
}

}  // namespace Mirn::Tunnel::Wg
