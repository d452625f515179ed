/*
 * Builds the one-line log texts from small renderers upward: identifier, key, address and relay
 * texts are joined into the payload texts, and the ServerMessage overload visits the held
 * alternative and calls the payload's own overload. A payload text spells out the alternatives
 * worth detail and falls back to the bare variant name for the rest. The functions share no state
 * and read only their arguments.
 */
#include "plugins/halvo/halvo_shared/texts.h"

#include "plugins/halvo/halvo_shared/debug_text.h"
#include "utils/plain/base64.h"
#include "utils/plain/ipv6_text.h"
#include "utils/plain/uuid_text.h"

namespace Mirn::halvo_shared {
namespace {

// An absent relay still prints as None, so the field keeps its place in the line.
std::string optional_relay(const std::optional<RelayServerInfo>& relay) { return relay ? to_text(*relay) : std::string("None"); }

// The alternative of `value` that has type A, or null.
template <class A, class E>
const A* as(const E& value) {
    // The pointer leads into the message itself, so it holds only while the message lives and
    // keeps this alternative. A type that is not among the alternatives fails to compile.
    return std::get_if<A>(&value.value);
}

}  // namespace

std::string id_text(const std::array<uint8_t, 16>& bytes) {
    char text[kUuidTextLength + 1];
    uuid_text_write(bytes.data(), text);
    // The explicit length keeps the spare last element of the buffer out of the result.
    return std::string(text, kUuidTextLength);
}

std::string to_text(const PublicKey& key) {
    // 32 bytes make ten groups of three (40 characters) and two left over (3 characters and one
    // '='), hence 44.
    return base64_encode_bytes(key.bytes.data(), key.bytes.size(), Base64Alphabet::StandardPadded);
}

std::string ip_text(bool v6, const std::array<uint8_t, 16>& ip) {
    // Each byte is promoted to int and so prints as a number: 10, 0, 0, 7 gives 10.0.0.7. The
    // other 12 bytes are ignored for V4.
    if (!v6) return std::to_string(ip[0]) + '.' + std::to_string(ip[1]) + '.' + std::to_string(ip[2]) + '.' + std::to_string(ip[3]);
    return ipv6_text(ip);
}

std::string address_text(const SocketAddress& address) {
    const std::string ip = ip_text(address.v6, address.ip);
    // The brackets keep the colons of an IPv6 address apart from the port: ::1 with port 443 gives
    // [::1]:443.
    return (address.v6 ? "[" + ip + "]" : ip) + ':' + std::to_string(address.port);
}

std::string to_text(const SocketAddress& address) { return address_text(address); }

std::string to_text(const RelayServerInfo& relay) {
    return "{Address: " + address_text(relay.address) + ", PublicKey: " + to_text(relay.pub_key) + "}";
}

std::string to_text(const ConnectionType& type) { return std::string(type.variantName()); }

std::string to_text(const ConnectionId& id) {
    return "{Id: " + id_text(id.id.bytes) + ", ConnectionType: " + to_text(id.connection_type) + "}";
}

// Only the variant name is read, never the value the alternative carries, which keeps the token
// out of the log.
std::string to_text(const AuthenticationMethod& method) { return std::string(method.variantName()); }

std::string to_text(const AuthenticationResponse& message) {
    if (const auto* s = as<AuthenticationSuccess>(message)) {
        // An absent protocol version prints as 0, the same as a received 0.
        return "Success(ConnectionId: " + to_text(s->connection_id.connection_id) +
               ", protocol_version: " + std::to_string(s->protocol_version.value_or(0)) + ")";
    }
    // The variant name is part of the type, so this must match the declaration in messages.h
    // letter for letter or the lookup does not compile.
    if (const auto* e = as<Value<"ValidationError", std::string>>(message)) return "ValidationError: " + e->value;
    return std::string(message.variantName());
}

std::string to_text(const ControlVehicleResponse& message) {
    if (const auto* a = as<ControlAccepted>(message)) {
        // Three states: absent gives None, otherwise Some(true) or Some(false). Presence is tested
        // first, so the inner value is read only when there is one.
        const std::string project = !a->has_project ? "None" : *a->has_project ? "Some(true)" : "Some(false)";
        return "Accepted(RequestId: " + to_text(a->request_id) + ", VehicleId: " + to_text(a->vehicle_id) + ", SessionId: " +
               to_text(a->session_id) + ", Link Count: " + std::to_string(a->link_count) + ", Setup Relay: " + optional_relay(a->setup_relay) +
               ", Relay info: " + to_text(a->relay_server_info) + ", Has Project: " + project + ")";
    }
    if (const auto* u = as<ControlStreamerUnavailableV2>(message)) return "StreamerUnavailable: " + u->reason;
    return std::string(message.variantName());
}

std::string to_text(const MonitorVehicleResponse& message) {
    if (const auto* a = as<MonitorAccepted>(message)) {
        return "Accepted(RequestId: " + to_text(a->request_id) + ", VehicleId: " + to_text(a->vehicle_id) + ", SessionId: " +
               to_text(a->session_id) + ", RelayServerInfo: " + to_text(a->relay_server_info) + ")";
    }
    if (const auto* u = as<MonitorStreamerUnavailable>(message)) return "StreamerUnavailable: " + u->reason;
    return std::string(message.variantName());
}

std::string to_text(const SetupLinksRequest& message) {
    if (const auto* c = as<SetupLinksControl>(message)) {
        return "Control(RequestId: " + to_text(c->request_id) + ", RelayServerInfo: " + to_text(c->relay_server_info) +
               ", SetupRelay: " + optional_relay(c->setup_relay) + ")";
    }
    // With Control ruled out, Monitor is taken for granted. std::get throws
    // std::bad_variant_access for anything else, so a further alternative would need its own
    // branch above.
    const auto& m = std::get<SetupLinksMonitor>(message.value);
    return "Monitor(RelayServerInfo: " + to_text(m.relay_server_info) + ")";
}

std::string to_text(const SetupRelayLinkRequest& message) {
    return "{VehicleId " + to_text(message.vehicle_id) + ", RelayServerInfo " + to_text(message.relay_server_info) + "}";
}

std::string to_text(const SwitchControlToMonitorLink& message) { return "RelayServerInfo: " + to_text(message.relay_server_info); }

std::string to_text(const UpdateRelayControlLinkRequest& message) {
    if (const auto* o = as<RelayUpdateOperator>(message)) {
        return "Operator(RelayServerInfo: " + to_text(o->relay_server_info) + ", VehicleId: " + to_text(o->vehicle_id) + ")";
    }
    // The same assumption as in SetupLinksRequest: what is not Operator must be Vehicle, or
    // std::get throws.
    return "Vehicle(RelayServerInfo: " + to_text(std::get<RelayUpdateVehicle>(message.value).relay_server_info) + ")";
}

std::string to_text(const UpdateRelayMonitorLinkRequest& message) {
    // One lambda serves every alternative, so each must have relay_server_info and vehicle_id; one
    // without them stops the build.
    return std::visit(
        [&](const auto& update) {
            return std::string(message.variantName()) + "(RelayServerInfo: " + to_text(update.relay_server_info) +
                   ", VehicleId: " + to_text(update.vehicle_id) + ")";
        },
        message.value);
}

std::string to_text(const ProjectResponse& message) {
    // Only the size is logged, not the project's contents.
    if (const auto* p = as<ProjectData>(message)) return "Project(Size " + std::to_string(p->data.data.size()) + " bytes)";
    return std::string(message.variantName());
}

std::string to_text(const DisconnectResponse& message) { return std::string(message.variantName()); }
std::string to_text(const DisconnectReason& message) { return std::string(message.variantName()); }

std::string to_text(const ListVehiclesResponse& message) {
    if (const auto* s = as<ListVehiclesSuccess>(message)) {
        return "Success(Number of vehicles received " + std::to_string(s->vehicles.size()) + ")";
    }
    return std::string(message.variantName());
}

std::string to_text(const ListRelayResponse& message) {
    if (const auto* s = as<ListRelaySuccess>(message)) return "Success(Number of relays received " + std::to_string(s->relays.size()) + ")";
    return std::string(message.variantName());
}

std::string to_text(const ServerMessage& message) {
    return std::visit(
        [&](const auto& alternative) {
            using A = std::remove_cvref_t<decltype(alternative)>;
            // The name is read from the alternative's own static member, which Unit and Value
            // have; a struct variant keeps its name in its Description and would not compile here.
            std::string out = "ServerMessage::" + std::string(A::variant);
            // A Unit has no value member, so this test must be made at compile time. A Unit ends
            // with its bare name, while a Value goes on to its payload in parentheses.
            if constexpr (IsValue<A>::value) {
                // Also decided at compile time, so PreferredRelayResponse needs no to_text
                // overload.
                if constexpr (!std::is_same_v<std::remove_cvref_t<decltype(alternative.value)>, PreferredRelayResponse>) {
                    out += '(' + to_text(alternative.value) + ')';
                }
            }
            return out;
        },
        message.value);
}

// Appends to what `out` already holds. Quotes and backslashes get a backslash in front, so a"b is
// added as "a\"b"; other characters are copied unchanged.
void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
}

}  // namespace Mirn::halvo_shared
