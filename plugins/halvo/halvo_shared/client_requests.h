#pragma once
// The client messages as the Halvo client builds them: the heartbeats, the envelope of an
// authenticated message, and the AuthenticationRequest with the connection identity that the
// client keeps between attempts. The caller (the client) holds the identity under its lock.

#include <cstdint>
#include <optional>
#include <string>

#include "plugins/halvo/halvo_shared/messages.h"

namespace Mirn::halvo_shared {

inline constexpr int32_t kClientProtocolVersion = 6;

// Unauthenticated(Heartbeat).
ClientMessage heartbeat_message();
// Authenticated { session_token, message }.
ClientMessage authenticated_message(const SessionToken& token, AuthenticatedClientMessage message);

// The identity of the last successful authentication and the re-authentication counter, both
// empty for a new client.
class StoredConnectionIdentity {
public:
    // After AuthenticationResponse::Success: the counter becomes 1 when nothing was stored yet;
    // the received id replaces the stored one; a later success leaves the counter alone.
    void onSuccess(const SignedConnectionId& id);
    // The next attempt: with an id stored, the counter goes up by 1 first (wrapping at the end of
    // its range) and the request carries the id unchanged and the new counter; without, both are
    // null and the counter is not touched. Always protocol version 6.
    AuthenticationRequest nextRequest(const ConnectionType& side, const std::string& idToken);

    const std::optional<SignedConnectionId>& id() const { return id_; }
    int32_t counter() const { return counter_; }

private:
    std::optional<SignedConnectionId> id_;
    int32_t counter_ = 0;
};

// Unauthenticated(AuthenticationRequest).
ClientMessage authentication_message(AuthenticationRequest request);
// Whether `message` is one of those.
bool is_authentication_message(const ClientMessage& message);

}  // namespace Mirn::halvo_shared
