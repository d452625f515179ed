/*
 * Keeps the operator's wishes and ends sessions. A wish carries the time of its last attempt,
 * which the update compares with its retry interval. Both ways of disconnecting first remove the
 * links through their own host record, then share one closing step. That step only marks the
 * session, so callers can disconnect while walking the list and the update erases it afterwards.
 */
#include "plugins/halvo/halvo_plugin/player/sessions.h"

#include <algorithm>

#include "plugins/halvo/halvo_shared/texts.h"

namespace Mirn::halvo_plugin {

WantedConnection WantedConnection::byName(std::string name, MonoTime now) {
    // Back-dating must not reach before the clock's start. At 60 s the last attempt becomes 50 s
    // and the first request is due at once; at 4 s it stays 4 s and the request waits out the
    // normal retry interval.
    const MonoTime last = now.time_since_epoch() < kWantedBackdate ? now : now - kWantedBackdate;
    return WantedConnection{std::move(name), last};
}

std::string wanted_connection_debug_text(const WantedConnection& wanted) {
    const auto sinceStart = wanted.lastConnectAttempt.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceStart);
    // Only the part below a full second remains here: 12.5 s prints as tv_sec 12 and tv_nsec
    // 500000000.
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceStart - seconds);
    std::string text = "WantedConnection {\n    connect_method: ByName(\n        \"";
    text += wanted.vehicleName;
    text += "\",\n    ),\n    last_connect_attempt: Instant { tv_sec: " + std::to_string(seconds.count()) +
            ", tv_nsec: " + std::to_string(nanos.count()) + " },\n}";
    return text;
}

bool remove_first_wanted(std::vector<WantedConnection>& wanted, std::string_view name) {
    const auto it = std::find_if(wanted.begin(), wanted.end(), [&](const WantedConnection& w) { return w.vehicleName == name; });
    if (it == wanted.end()) return false;
    wanted.erase(it);
    return true;
}

bool has_wanted(const std::vector<WantedConnection>& wanted, std::string_view name) {
    return std::any_of(wanted.begin(), wanted.end(), [&](const WantedConnection& w) { return w.vehicleName == name; });
}

namespace {

// What ending a session does after its links are gone, through either phase record.
template <class Params>
void finish_disconnect(Connection& connection, const Params& params, halvo_client::HalvoClient* client) {
    // A null pointer and an empty client are both accepted; the local clean-up below happens
    // either way.
    if (client != nullptr && *client) client->disconnectSession(connection.sessionId);
    // Closing the project takes the place of removing the entity, so only one of the two is done.
    if (connection.closeProjectOnDisconnect) {
        params.close_project();
    } else if (connection.links.entity) {
        params.remove_entity(*connection.links.entity);
    }
    connection.markedForRemoval = true;
}

}  // namespace

void Connection::disconnect(const Sdk::UpdateParams& update, halvo_client::HalvoClient* client) {
    const Sdk::LinkCalls calls(update, links.entity);
    // Links go before the entity is removed, since these calls are made with that entity.
    for (const Link& link : links.links) remove_link(link, calls);
    finish_disconnect(*this, update, client);
}

void Connection::disconnectInGui(const Sdk::GuiParams& gui, halvo_client::HalvoClient* client) {
    for (const Link& link : links.links) remove_link_in_gui(link, gui, links.entity);
    finish_disconnect(*this, gui, client);
}

std::string display_name(const Connection& connection, const std::vector<halvo_shared::VehicleInformation>& vehicles) {
    // The id decides, so a vehicle renamed in the list shows its new name although the session
    // keeps the requested one.
    for (const halvo_shared::VehicleInformation& vehicle : vehicles) {
        if (vehicle.id == connection.links.vehicleId) return vehicle.name;
    }
    return connection.vehicleName.value_or("Unknown Vehicle");
}

Connection* find_by_vehicle(std::vector<Connection>& connections, const halvo_shared::VehicleId& vehicle) {
    for (Connection& connection : connections) {
        // The pointer leads into the vector and is good only until sessions are added or erased.
        // Sessions marked for removal are found too.
        if (connection.links.vehicleId == vehicle) return &connection;
    }
    return nullptr;
}

}  // namespace Mirn::halvo_plugin
