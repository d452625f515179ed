#pragma once
// The operator's sessions and standing wishes: a vehicle the operator wants (by name, with the
// time of its last request) and one control or monitor session that is up, with its links, its
// remote-streamer entity or project and the service's session id. Ending a session is the same
// from every place that offers it (connection panel, overlay, channels, dead links): links and
// key files go, the service is told, the entity is removed or the project closed, and the record
// is marked for the update to drop.
//
// Threads: the host's render thread (the plug-in's callbacks).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugin_sdk/params.h"
#include "plugins/halvo/halvo_client/halvo_client.h"
#include "plugins/halvo/halvo_plugin/core/connection.h"

namespace Mirn::halvo_plugin {

// How long a new wish is back-dated, so that its first request is due at once.
inline constexpr std::chrono::seconds kWantedBackdate{10};

struct WantedConnection {
    std::string vehicleName;        // asked for by name, the one way there is
    MonoTime lastConnectAttempt{};  // when the last request for it went out

    // A new wish: its last attempt 10 s back, or now on a clock younger than that.
    static WantedConnection byName(std::string name, MonoTime now);
};

// The panel's multi-line debug form: WantedConnection { connect_method: ByName( "<name>", ), ... }.
std::string wanted_connection_debug_text(const WantedConnection& wanted);
// Removes the first wish with exactly this name (bytes compared); whether one was there.
bool remove_first_wanted(std::vector<WantedConnection>& wanted, std::string_view name);
bool has_wanted(const std::vector<WantedConnection>& wanted, std::string_view name);

struct Connection {
    SessionLinks links;                       // links, keys, entity, relays, vehicle, timers, switches
    std::optional<std::string> vehicleName;   // the name the vehicle was requested with
    halvo_shared::SessionId sessionId;
    bool markedForRemoval = false;            // dropped at the end of the update that set it
    bool closeProjectOnDisconnect = false;    // a control session that opened the vehicle's project

    // Ends the session: its links and key files, the service's session (sent only while the
    // client is authenticated), then the project or the entity; marks the record. `client` may be
    // null (no client any more): the service is not told.
    void disconnect(const Sdk::UpdateParams& update, halvo_client::HalvoClient* client);
    // The same from the host panel, through the gui record.
    void disconnectInGui(const Sdk::GuiParams& gui, halvo_client::HalvoClient* client);
};

// The vehicle's name from the list (by id), else the name it was requested with, else
// "Unknown Vehicle".
std::string display_name(const Connection& connection, const std::vector<halvo_shared::VehicleInformation>& vehicles);
// The first session with that vehicle, or null.
Connection* find_by_vehicle(std::vector<Connection>& connections, const halvo_shared::VehicleId& vehicle);

}  // namespace Mirn::halvo_plugin
