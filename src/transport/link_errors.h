#pragma once
// The error types of the link layer: WgError for keys, key-pair files and tunnels, LinkError for
// everything else a link does. Link operations return a value or one of these, never a numeric
// code. Each has its display text, an optional inner error (the source a report walks to) and,
// for LinkError, the report form "text: source text" that the operator side shows. Values; any
// thread.

#include <cstdint>
#include <optional>
#include <string>

#include "tunnel/wg_error.h"

namespace Mirn::Transport {

// Key, key-pair file and tunnel errors belong to the tunnel below the links.
using Tunnel::InnerError;
using Tunnel::WgError;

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
