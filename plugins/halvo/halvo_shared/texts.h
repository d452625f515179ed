#pragma once
// The one-line texts in which the Halvo client logs what it receives: every ServerMessage and its
// payloads, identifiers, keys, addresses and relays, the connection type and the authentication
// method. None shows the session token or the identity token. Any thread.

#include <array>
#include <cstdint>
#include <string>

#include "plugins/halvo/halvo_shared/messages.h"

namespace Mirn::halvo_shared {

// 36 lower-case characters, 8-4-4-4-12.
std::string id_text(const std::array<uint8_t, 16>& bytes);
template <class Tag>
std::string to_text(const Id<Tag>& id) {
    return id_text(id.bytes);
}
// Standard base64 with padding: 44 characters.
std::string to_text(const PublicKey& key);
// a.b.c.d, or the RFC 5952 form of an IPv6 address.
std::string ip_text(bool v6, const std::array<uint8_t, 16>& ip);
// a.b.c.d:port or [v6]:port.
std::string address_text(const SocketAddress& address);
std::string to_text(const SocketAddress& address);
// {Address: a.b.c.d:port, PublicKey: <base64>}
std::string to_text(const RelayServerInfo& relay);
std::string to_text(const ConnectionType& type);
std::string to_text(const ConnectionId& id);
// "IdToken": the token itself is never shown.
std::string to_text(const AuthenticationMethod& method);

std::string to_text(const AuthenticationResponse& message);
std::string to_text(const ControlVehicleResponse& message);
std::string to_text(const MonitorVehicleResponse& message);
std::string to_text(const SetupLinksRequest& message);
std::string to_text(const SetupRelayLinkRequest& message);
std::string to_text(const SwitchControlToMonitorLink& message);
std::string to_text(const UpdateRelayControlLinkRequest& message);
std::string to_text(const UpdateRelayMonitorLinkRequest& message);
std::string to_text(const ProjectResponse& message);
std::string to_text(const DisconnectResponse& message);
std::string to_text(const DisconnectReason& message);
std::string to_text(const ListVehiclesResponse& message);
std::string to_text(const ListRelayResponse& message);
// "ServerMessage::<variant>" and "(" the payload's text ")" (PreferredRelayResponse shows none).
std::string to_text(const ServerMessage& message);

}  // namespace Mirn::halvo_shared
