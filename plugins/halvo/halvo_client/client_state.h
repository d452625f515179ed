#pragma once
// The client's authentication state, the pending control and monitor requests it keeps per
// session, and the events it hands to the plug-in. AuthState lives behind the client's lock
// (held only for short steps, never across a wait); events move through the event queue to the
// plug-in, which takes them over. Events with key pairs carry secrets: never logged, wiped when
// dropped.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "plugins/halvo/halvo_client/endpoint.h"
#include "plugins/halvo/halvo_client/link_key_pair.h"
#include "plugins/halvo/halvo_client/relay_selector/relay_selector.h"
#include "plugins/halvo/halvo_shared/messages.h"

namespace Mirn::halvo_client {

struct PendingRequest {
    struct Control {
        std::vector<LinkKeyPair> keyPairs;  // one per offered link, in the order of the request's keys
        std::string vehicleName;
    };
    struct Monitor {
        std::string vehicleName;
        LinkKeyPair keyPair;
    };
    std::variant<Control, Monitor> value;
};

class AuthState {
public:
    struct NotAttempted {};
    // An authentication request went out on the connection to `serverAddress` and the service
    // has not answered it yet.
    struct Sent {
        Endpoint serverAddress;
    };
    struct ValidationError {
        std::string text;  // the service's text, as received
    };
    struct Authenticated {
        std::unordered_map<halvo_shared::RequestId, PendingRequest> pending;
        halvo_shared::SessionToken sessionToken;
        std::unique_ptr<RelaySelector> relaySelector;  // vehicle side, service version 6 or later
        Endpoint serverAddress;                       // the connection the session was made on
        int32_t serverProtocolVersion = 0;            // 0 when the service sent none
    };

    AuthState() = default;
    AuthState(NotAttempted s) : value(std::move(s)) {}
    AuthState(Sent s) : value(std::move(s)) {}
    AuthState(ValidationError s) : value(std::move(s)) {}
    AuthState(Authenticated s) : value(std::move(s)) {}

    bool authenticated() const { return std::holds_alternative<Authenticated>(value); }
    bool refused() const { return std::holds_alternative<ValidationError>(value); }
    Authenticated* session() { return std::get_if<Authenticated>(&value); }
    const Authenticated* session() const { return std::get_if<Authenticated>(&value); }
    // "Authentication not yet attempted", "Authentication sent to <address>, no answer yet",
    // "Validation error: <text>", "Connected to <address>".
    std::string text() const;

    std::variant<NotAttempted, Sent, ValidationError, Authenticated> value;
};

struct ClientEvent {
    struct ControlAccepted {
        std::vector<LinkKeyPair> keyPairs;  // exactly the answer's link count
        std::optional<std::string> vehicleName;
        halvo_shared::RelayServerInfo relayServerInfo;
        std::optional<halvo_shared::RelayServerInfo> setupRelay;
        halvo_shared::VehicleId vehicleId;
        halvo_shared::ControlSessionId sessionId;
        bool hasProject = false;
    };
    struct MonitorAccepted {
        std::optional<std::string> vehicleName;
        LinkKeyPair keyPair;
        halvo_shared::RelayServerInfo relayServerInfo;
        halvo_shared::VehicleId vehicleId;
        halvo_shared::MonitorSessionId sessionId;
    };
    struct SetupRelayLink {
        halvo_shared::VehicleId vehicleId;
        halvo_shared::RelayServerInfo relayServerInfo;
    };
    struct DisconnectRelay {};
    struct VehicleList {
        std::vector<halvo_shared::VehicleInformation> vehicles;
    };
    struct SetupControlLinks {
        halvo_shared::RequestId requestId;
        halvo_shared::RelayServerInfo relayServerInfo;
        std::optional<halvo_shared::RelayServerInfo> setupRelay;
    };
    struct SetupMonitorLinks {
        halvo_shared::RelayServerInfo relayServerInfo;
    };
    struct UpdateRelayControlLinksOperator {
        halvo_shared::RelayServerInfo relayServerInfo;
        halvo_shared::VehicleId vehicleId;
    };
    struct UpdateRelayControlLinksVehicle {
        halvo_shared::RelayServerInfo relayServerInfo;
    };
    struct UpdateRelayMonitorLinksSource {
        halvo_shared::RelayServerInfo relayServerInfo;
        halvo_shared::VehicleId vehicleId;
    };
    struct UpdateRelayMonitorLinksMonitor {
        halvo_shared::RelayServerInfo relayServerInfo;
        halvo_shared::VehicleId vehicleId;
    };
    struct DisconnectVehicle {
        halvo_shared::DisconnectReason reason;
    };
    struct SwitchControlToMonitorLink {
        halvo_shared::RelayServerInfo relayServerInfo;
    };
    struct Project {
        std::vector<uint8_t> data;
    };
    struct RequestFailed {};
    struct NoProjectFound {};

    std::variant<ControlAccepted, MonitorAccepted, SetupRelayLink, DisconnectRelay, VehicleList, SetupControlLinks,
                 SetupMonitorLinks, UpdateRelayControlLinksOperator, UpdateRelayControlLinksVehicle,
                 UpdateRelayMonitorLinksSource, UpdateRelayMonitorLinksMonitor, DisconnectVehicle,
                 SwitchControlToMonitorLink, Project, RequestFailed, NoProjectFound>
        value;

    template <typename E>
    bool is() const { return std::holds_alternative<E>(value); }
    template <typename E>
    E* get() { return std::get_if<E>(&value); }
};

}  // namespace Mirn::halvo_client
