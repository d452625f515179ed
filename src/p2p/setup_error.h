#pragma once
// The failures of a peer-to-peer set-up attempt. Each kind is one of the link errors the link
// reports for its set-up (the link layer maps them one to one), with the same display text; the
// attempt logs the text and tries again. A value; any thread.

#include <cstdint>
#include <optional>
#include <string>

namespace Mirn::P2p {

struct SetupError {
    enum class Kind : uint8_t {
        Io,                  // "io error: " + system text
        Stun,                // "Stun error: " + codec text
        StunCandidate,       // no answer event from the STUN exchange
        NegotiateCandidate,
        HolePunchCandidate,
        VerifyConnection,
        EstablishP2p,        // "Failed to establish P2P connection: " + cause
        Stopped,             // the link stopped the set-up; not a failure to report
    };
    Kind kind = Kind::Io;
    std::string detail;  // the carried text of Io, Stun and EstablishP2p

    std::string text() const;

    static SetupError io(std::string text) { return {Kind::Io, std::move(text)}; }
    static SetupError io_errno(int error);
    static SetupError stun(std::string text) { return {Kind::Stun, std::move(text)}; }
    static SetupError establish(std::string cause) { return {Kind::EstablishP2p, std::move(cause)}; }
    static SetupError of(Kind kind) { return {kind, {}}; }
};

// A step's value or its error.
template <typename T>
struct SetupResult {
    std::optional<T> value;
    SetupError error;

    SetupResult(T v) : value(std::move(v)) {}
    SetupResult(SetupError e) : error(std::move(e)) {}
    explicit operator bool() const { return value.has_value(); }
};

}  // namespace Mirn::P2p
