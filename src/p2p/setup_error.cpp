#include "p2p/setup_error.h"

#include <cstring>

namespace Mirn::P2p {

SetupError SetupError::io_errno(int error) {
    return io(std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")");
}

std::string SetupError::text() const {
    switch (kind) {
        case Kind::Io: return "io error: " + detail;
        case Kind::Stun: return "Stun error: " + detail;
        case Kind::StunCandidate: return "Failed to get P2P candidate address from STUN server";
        case Kind::NegotiateCandidate: return "Failed to negotiate P2P candidate";
        case Kind::HolePunchCandidate: return "Failed to hole punch connection to P2P candidate";
        case Kind::VerifyConnection: return "Failed to verify P2P connection";
        case Kind::EstablishP2p: return "Failed to establish P2P connection: " + detail;
        case Kind::Stopped: return "P2P set-up stopped";
    }
    return {};
}

}  // namespace Mirn::P2p
