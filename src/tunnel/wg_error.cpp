/*
 * Turns a WgError value into two strings: a sentence for display and a compact debug form that
 * leads with the kind's name. Both are computed on demand from kind, payload and inner, so the
 * value needs no string prepared in advance. Which of payload and inner gets printed depends on
 * the kind alone; a field filled for another kind is ignored.
 */
#include "tunnel/wg_error.h"

namespace Mirn::Tunnel {
namespace {

std::string inner_text(const std::optional<InnerError>& inner) { return inner ? inner->text : std::string(); }

// Indexed by the numeric value of Kind, so the entries must stay in the order of the enumerators,
// and a new kind needs its name at the same position here.
constexpr const char* kWgNames[] = {"PublicKey", "PrivateKey", "ReadKeyPair", "WriteKeyPair", "KeyPairPath",
                                    "EmptyKeyPairPath", "MissingAllowedPublicKeys", "DeserializeKeyPair",
                                    "CreateTunnel", "ParseInternalSourceAddress",
                                    "ParseInternalDestinationAddress", "Io"};

}  // namespace

std::string WgError::text() const {
    switch (kind) {
        case Kind::PublicKey: return "Invalid public key: " + payload;
        case Kind::PrivateKey: return "Invalid private key: " + payload;
        case Kind::ReadKeyPair: return "Failed to read key pair from path";
        case Kind::WriteKeyPair: return "Failed to write key pair to path";
        case Kind::KeyPairPath: return "Invalid key pair path";
        case Kind::EmptyKeyPairPath: return "Empty key pair path";
        case Kind::MissingAllowedPublicKeys: return "Missing allowed public keys";
        case Kind::DeserializeKeyPair: return "Failed to serialize or deserialize key pair";
        case Kind::CreateTunnel: return "Failed to create tunnel: " + payload;
        case Kind::ParseInternalSourceAddress: return "Failed to parse internal source address as IP";
        case Kind::ParseInternalDestinationAddress: return "Failed to parse internal destination address as IP";
        case Kind::Io: return "io error: " + inner_text(inner);
    }
    return {};
}

// Kinds fall into three shapes: a bare name, a name with the quoted payload, and a name with the
// inner text. CreateTunnel with payload x gives CreateTunnel("x"); Io without an inner error gives
// Io().
std::string WgError::debugText() const {
    const std::string name = kWgNames[static_cast<int>(kind)];
    if (kind == Kind::EmptyKeyPairPath || kind == Kind::MissingAllowedPublicKeys) return name;
    if (kind == Kind::PublicKey || kind == Kind::PrivateKey || kind == Kind::CreateTunnel) {
        return name + "(\"" + payload + "\")";
    }
    return name + "(" + inner_text(inner) + ")";
}

}  // namespace Mirn::Tunnel
