#pragma once
// WgError: the error of everything that concerns link encryption (key texts, key-pair files,
// tunnel settings, the tunnel). Each value has its display text, its debug form and an optional
// inner error (the lower error's text) that a report walks to. Plain values; any thread.

#include <cstdint>
#include <optional>
#include <string>

namespace Mirn::Tunnel {

// The text of an error of a lower layer (I/O, JSON, address parse, STUN codec, CIDR parse).
struct InnerError {
    std::string text;
};

struct WgError {
    enum class Kind : uint8_t {
        PublicKey,
        PrivateKey,
        ReadKeyPair,
        WriteKeyPair,
        KeyPairPath,
        EmptyKeyPairPath,
        MissingAllowedPublicKeys,
        DeserializeKeyPair,
        CreateTunnel,
        ParseInternalSourceAddress,
        ParseInternalDestinationAddress,
        Io,
    };
    Kind kind = Kind::Io;
    std::string payload;              // PublicKey, PrivateKey, CreateTunnel: the carried text
    std::optional<InnerError> inner;  // the variants that wrap a lower error

    std::string text() const;
    // "EmptyKeyPairPath", or the variant name with the payload's debug form in parentheses.
    std::string debugText() const;
    const InnerError* source() const { return inner ? &*inner : nullptr; }
};

}  // namespace Mirn::Tunnel
