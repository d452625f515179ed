/*
 * Turns a link error into text in three forms: its own message, the text of its source, and a
 * report joining both. The kind selects the wording, while the optional inner error, tunnel error
 * and payload supply the details. Nothing is cached, so the fields may be filled in after the kind
 * is set.
 */
#include "transport/link_errors.h"

namespace Mirn::Transport {
namespace {

std::string inner_text(const std::optional<InnerError>& inner) { return inner ? inner->text : std::string(); }

}  // namespace

std::string LinkError::text() const {
    // There is no default, so a compiler that checks enum switches can point out a new Kind
    // without a message; the return after it serves values outside the enum.
    switch (kind) {
        case Kind::CreatingLink: return "Creating link...";
        case Kind::LinkNotFound: return "Link not found";
        case Kind::ResolveDestination: return "Failed to resolve destination address";
        case Kind::NoDestinationAddresses: return "No destination addresses resolved";
        case Kind::InvalidBindIp: return "Invalid bind IP: " + inner_text(inner);
        case Kind::CreateSocket: return "Failed to create socket";
        case Kind::EmptyDestination: return "Empty destination address";
        case Kind::CloneSocket: return "Failed to clone socket";
        case Kind::SpawnThread: return "Failed to spawn thread";
        case Kind::Io: return "io error: " + inner_text(inner);
        case Kind::Stun: return "Stun error: " + inner_text(inner);
        case Kind::StunCandidate: return "Failed to get P2P candidate address from STUN server";
        case Kind::NegotiateCandidate: return "Failed to negotiate P2P candidate";
        case Kind::HolePunchCandidate: return "Failed to hole punch connection to P2P candidate";
        case Kind::VerifyConnection: return "Failed to verify P2P connection";
        case Kind::EstablishP2p: return "Failed to establish P2P connection: " + payload;
        case Kind::ParseSubnet: return "Failed to parse subnet: " + inner_text(inner);
        case Kind::Tunnel: return tunnel ? tunnel->text() : std::string();
    }
    return {};
}

std::optional<std::string> LinkError::sourceText() const {
    switch (kind) {
        case Kind::ResolveDestination:
        case Kind::CreateSocket:
        case Kind::CloneSocket:
        case Kind::SpawnThread:
        case Kind::InvalidBindIp:
        case Kind::Stun:
            return inner_text(inner);
        // The I/O wrapper's own text repeats its prefix.
        case Kind::Io: return "io error: " + inner_text(inner);
        case Kind::Tunnel: return tunnel ? std::optional<std::string>(tunnel->text()) : std::nullopt;
        // EstablishP2p and ParseSubnet end here because text() already carries their detail, so
        // report() adds nothing to it.
        default: return std::nullopt;
    }
}

std::string LinkError::report() const {
    const auto source = sourceText();
    // ResolveDestination with the inner text "timed out" gives "Failed to resolve destination
    // address: timed out"; LinkNotFound has no source and stays "Link not found".
    return source ? text() + ": " + *source : text();
}

}  // namespace Mirn::Transport
