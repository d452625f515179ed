#pragma once
// The error types of the link layer: WgError for keys, key-pair files and tunnels, LinkError for
// everything else a link does. Link operations return a value or one of these, never a numeric
// code. Each has its display text, an optional inner error (the source a report walks to) and,
// for LinkError, the report form "text: source text" that the operator side shows. Values; any
// thread.

#include <cstdint>
#include <optional>
#include <string>

namespace Mirn::Transport {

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
    std::string payload;            // PublicKey, PrivateKey, CreateTunnel: the carried text
    std::optional<InnerError> inner;  // the variants that wrap a lower error

    std::string text() const;
    // "EmptyKeyPairPath", or the variant name with the payload's debug form in parentheses.
    std::string debugText() const;
    const InnerError* source() const { return inner ? &*inner : nullptr; }
};

struct LinkError {
    enum class Kind : uint8_t {
        CreatingLink,
        LinkNotFound,
        ResolveDestination,
        NoDestinationAddresses,
        InvalidBindIp,
        CreateSocket,
        EmptyDestination,
        CloneSocket,
        SpawnThread,
        Io,
        Stun,
        StunCandidate,
        NegotiateCandidate,
        HolePunchCandidate,
        VerifyConnection,
        EstablishP2p,
        ParseSubnet,
        Tunnel,
    };
    Kind kind = Kind::CreatingLink;
    std::string payload;              // EstablishP2p's text
    std::optional<InnerError> inner;  // the carried lower error (its text)
    std::optional<WgError> tunnel;    // Tunnel

    std::string text() const;
    // The text, then ": " and the source's text for variants with a source.
    std::string report() const;
    // The source's text for variants that expose one.
    std::optional<std::string> sourceText() const;
};

}  // namespace Mirn::Transport
