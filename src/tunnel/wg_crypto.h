#pragma once
// The primitives of the WireGuard protocol: BLAKE2s hashing, keyed BLAKE2s, HMAC-BLAKE2s and the
// key derivation built on it, ChaCha20-Poly1305 with the 64-bit counter nonce, XChaCha20-Poly1305
// for cookies, X25519, the system's random source and wiping of secrets. OpenSSL 3 serves all but
// XChaCha20-Poly1305, which comes from libsodium. Free functions without shared mutable state
// (cipher contexts are per thread); any thread.
//
// The trap: an X25519 result of all zeros (a low-order peer point) must be refused, or an
// attacker fixes the shared secret; x25519() reports it as failure.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace Mirn::Tunnel::Crypto {

inline constexpr size_t kKeySize = 32;
inline constexpr size_t kHashSize = 32;
inline constexpr size_t kTagSize = 16;
inline constexpr size_t kMacSize = 16;
inline constexpr size_t kXNonceSize = 24;

using Bytes32 = std::array<uint8_t, 32>;
using Bytes16 = std::array<uint8_t, 16>;
using ByteSpan = std::span<const uint8_t>;

// BLAKE2s-256 of a followed by b (b may be empty).
Bytes32 hash(ByteSpan a, ByteSpan b = {});
// Keyed BLAKE2s with a 16-byte output; the key is 1 to 32 bytes.
Bytes16 mac(ByteSpan key, ByteSpan input);
// HMAC with BLAKE2s-256 (64-byte blocks).
Bytes32 hmac(ByteSpan key, ByteSpan input);
// The protocol's KDF: outputs 1 to 3 (null pointers for the ones not wanted).
void kdf(const Bytes32& key, ByteSpan input, Bytes32* first, Bytes32* second, Bytes32* third);

// ChaCha20-Poly1305 with the nonce 4 zero bytes then the little-endian counter. `out` holds
// plain.size() + 16 bytes (seal) or sealed.size() - 16 bytes (open); it may alias the input.
// open() gives false when the tag does not match; `out` is then undefined.
void aead_seal(const Bytes32& key, uint64_t counter, ByteSpan plain, ByteSpan ad, uint8_t* out);
bool aead_open(const Bytes32& key, uint64_t counter, ByteSpan sealed, ByteSpan ad, uint8_t* out);

// XChaCha20-Poly1305 with a 24-byte nonce, the same size rules.
void xaead_seal(const Bytes32& key, const uint8_t* nonce24, ByteSpan plain, ByteSpan ad, uint8_t* out);
bool xaead_open(const Bytes32& key, const uint8_t* nonce24, ByteSpan sealed, ByteSpan ad, uint8_t* out);

// X25519 (RFC 7748) of a private scalar (clamped in use) and a peer point; false when the
// result is all zeros or the library refuses.
bool x25519(const Bytes32& privateKey, const Bytes32& publicKey, Bytes32& shared);
// The public key of a private key (the scalar times the base point 9).
Bytes32 x25519_public(const Bytes32& privateKey);

// Bytes from the operating system's cryptographic random source; its failure ends the program.
void random_bytes(uint8_t* out, size_t size);
uint32_t random_u32();

// Overwrites the bytes with zeros in a way the compiler keeps.
void wipe(void* data, size_t size);
// Constant-time equality of two equal-length byte runs.
bool equal(const uint8_t* a, const uint8_t* b, size_t size);

}  // namespace Mirn::Tunnel::Crypto
