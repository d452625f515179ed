/*
 * Wraps payloads in the nested variants of ClientMessage and fills authentication requests from
 * the stored identity. A success stores the id that later requests carry, so onSuccess has to run
 * before nextRequest can refer to an earlier connection.
 */
#include "plugins/halvo/halvo_shared/client_requests.h"

namespace Mirn::halvo_shared {

ClientMessage heartbeat_message() {
    return ClientMessage(Value<"Unauthenticated", UnauthenticatedClientMessage>{UnauthenticatedClientMessage(Unit<"Heartbeat">{})});
}

ClientMessage authenticated_message(const SessionToken& token, AuthenticatedClientMessage message) {
    Authenticated a;
    a.session_token = token;
    a.message = std::move(message);
    return ClientMessage(std::move(a));
}

void StoredConnectionIdentity::onSuccess(const SignedConnectionId& id) {
    // Tested before id_ is assigned; the other way round the first success would never set the
    // counter.
    if (!id_) counter_ = 1;
    id_ = id;
}

AuthenticationRequest StoredConnectionIdentity::nextRequest(const ConnectionType& side, const std::string& idToken) {
    AuthenticationRequest request;
    request.connection_type = side;
    request.authentication_method = AuthenticationMethod(Value<"IdToken", SecretText>{{idToken}});
    // The first success sets 1, so the following attempts send 2, 3 and so on, whether or not they
    // succeed.
    if (id_) {
        // The service only compares the counter; wrapping keeps the addition defined.
        counter_ = static_cast<int32_t>(static_cast<uint32_t>(counter_) + 1u);
        request.old_connection_id = id_;
        request.connection_counter = counter_;
    }
    request.protocol_version = kClientProtocolVersion;
    return request;
}

ClientMessage authentication_message(AuthenticationRequest request) {
    return ClientMessage(Value<"Unauthenticated", UnauthenticatedClientMessage>{UnauthenticatedClientMessage(std::move(request))});
}

// Both layers are checked, because a heartbeat shares the outer variant.
bool is_authentication_message(const ClientMessage& message) {
    const auto* unauthenticated = message.get<Value<"Unauthenticated", UnauthenticatedClientMessage>>();
    return unauthenticated != nullptr && unauthenticated->value.get<AuthenticationRequest>() != nullptr;
}

}  // namespace Mirn::halvo_shared
