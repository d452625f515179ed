#pragma once
// The X25519 key pair of one link that a control or monitor request offers: 32 random bytes from
// the system's random source as the secret, its public key (RFC 7748: clamped, times the base
// point). Only the public half leaves the client in a request; the pair goes to the plug-in with
// the accepted answer. The secret is overwritten with zeros wherever a pair is dropped, so pairs
// move and are never copied. Any thread.

#include <array>
#include <cstdint>
#include <optional>

#include "plugins/halvo/halvo_shared/shapes.h"

namespace Mirn::halvo_client {

class LinkKeyPair {
public:
    // Nothing when the random source or the key derivation fails.
    static std::optional<LinkKeyPair> generate();

    LinkKeyPair(LinkKeyPair&& other) noexcept;
    LinkKeyPair& operator=(LinkKeyPair&& other) noexcept;
    LinkKeyPair(const LinkKeyPair&) = delete;
    LinkKeyPair& operator=(const LinkKeyPair&) = delete;
    ~LinkKeyPair();

    const std::array<uint8_t, 32>& secretKey() const { return secret_; }
    const halvo_shared::PublicKey& publicKey() const { return public_; }

private:
    LinkKeyPair() = default;
    std::array<uint8_t, 32> secret_{};
    halvo_shared::PublicKey public_;
};

// The public key of an X25519 secret (RFC 7748); false when the library refuses it.
bool x25519_public_key(const std::array<uint8_t, 32>& secret, std::array<uint8_t, 32>& publicKey);

// Bytes from the system's random source (getrandom); false when it fails.
bool random_bytes(uint8_t* data, size_t size);

}  // namespace Mirn::halvo_client
