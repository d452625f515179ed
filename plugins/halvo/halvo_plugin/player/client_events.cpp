// The operator's handling of the client's events: accepted sessions with their remote-streamer
// entity, the relay link for monitors, relay switches, projects and the vehicle list.
#include "plugin_sdk/log.h"
#include "plugins/halvo/halvo_plugin/core/connection.h"
#include "plugins/halvo/halvo_plugin/player/player.h"
#include "plugins/halvo/halvo_plugin/player/remote_streamer_entity.h"

namespace Mirn::halvo_plugin {
namespace {

constexpr const char* kEventsTag = "halvo_plugin::player";

KeyPair key_pair_of(const halvo_client::LinkKeyPair& pair) {
    KeyPair keys;
    keys.secret = pair.secretKey();
    keys.publicKey = pair.publicKey().bytes;
    return keys;
}

// The remote-streamer entity of a new session, as its id text; nothing when the host refused it.
std::optional<std::string> add_remote_streamer(const Sdk::UpdateParams& update) {
    const Sdk::EntityId id = update.add_entity(remote_streamer_entity_text());
    if (id == Sdk::EntityId{}) return std::nullopt;
    return link_id_text(id);
}

Connection new_connection(std::optional<std::string> entity, std::optional<std::string> vehicleName,
                          const halvo_shared::RelayServerInfo& relay, const halvo_shared::VehicleId& vehicle,
                          MonoTime now) {
    Connection connection;
    connection.links.entity = std::move(entity);
    connection.links.createdAt = now;
    connection.links.lastLinkCheck = now;
    connection.links.lastTraffic = now;
    connection.links.relayServerInfo = relay;
    connection.links.vehicleId = vehicle;
    connection.vehicleName = std::move(vehicleName);
    return connection;
}

halvo_shared::PublicKey public_key(const Link& link) {
    halvo_shared::PublicKey key;
    key.bytes = link.keys.publicKey;
    return key;
}

}  // namespace

void Player::addControlConnection(const Sdk::UpdateParams& update, halvo_client::ClientEvent::ControlAccepted& accepted,
                                  MonoTime now) {
    std::optional<std::string> entity = accepted.hasProject ? std::nullopt : add_remote_streamer(update);
    const bool ownEntity = entity.has_value();
    Connection connection = new_connection(std::move(entity), std::move(accepted.vehicleName),
                                           accepted.relayServerInfo, accepted.vehicleId, now);
    for (const halvo_client::LinkKeyPair& pair : accepted.keyPairs) connection.links.keyPairs.push_back(key_pair_of(pair));
    connection.links.setupRelay = accepted.setupRelay;
    connection.sessionId = halvo_shared::SessionId(halvo_shared::Value<"Control", halvo_shared::ControlSessionId>{accepted.sessionId});
    connection.closeProjectOnDisconnect = !ownEntity;
    controlConnections_.push_back(std::move(connection));
}

void Player::addMonitorConnection(const Sdk::UpdateParams& update, halvo_client::ClientEvent::MonitorAccepted& accepted,
                                  MonoTime now) {
    Connection connection = new_connection(add_remote_streamer(update), std::move(accepted.vehicleName),
                                           accepted.relayServerInfo, accepted.vehicleId, now);
    connection.links.keyPairs.push_back(key_pair_of(accepted.keyPair));
    connection.sessionId = halvo_shared::SessionId(halvo_shared::Value<"Monitor", halvo_shared::MonitorSessionId>{accepted.sessionId});
    monitorConnections_.push_back(std::move(connection));
}

void Player::setupRelayLink(const Sdk::UpdateParams& update, const halvo_client::ClientEvent::SetupRelayLink& request) {
    for (Connection& connection : controlConnections_) {
        SessionLinks& session = connection.links;
        if (connection.markedForRemoval || session.vehicleId != request.vehicleId) continue;
        auto relay = std::find_if(session.links.begin(), session.links.end(),
                                  [](const Link& link) { return link.kind == LinkKind::Relay; });
        if (relay != session.links.end()) {
            if (halvo_client::RequestResult error = client_.sendSetupRelayLinkResponse(request.vehicleId, public_key(*relay))) {
                MIRN_SDK_ERROR(kEventsTag, "Failed to send relay response: %s", error->text().c_str());
            }
            continue;
        }
        if (!session.entity) {
            // Nothing to attach the relay link to before the session has its entity; the service
            // asks again.
            MIRN_SDK_WARN(kEventsTag, "Relay link requested for a session without its remote streamer yet; skipped");
            continue;
        }
        std::optional<Link> link = add_relay_link(update, session.entity, keyDir_, request.relayServerInfo, nullptr);
        if (!link) continue;
        if (halvo_client::RequestResult error = client_.sendSetupRelayLinkResponse(request.vehicleId, public_key(*link))) {
            MIRN_SDK_ERROR(kEventsTag, "Failed to send relay response: %s", error->text().c_str());
        }
        session.links.push_back(std::move(*link));
    }
}

void Player::dropRelayLinks(const Sdk::UpdateParams& update) {
    for (Connection& connection : controlConnections_) {
        SessionLinks& session = connection.links;
        auto relay = std::find_if(session.links.begin(), session.links.end(),
                                  [](const Link& link) { return link.kind == LinkKind::Relay; });
        if (relay == session.links.end()) continue;
        const Link link = *relay;
        session.links.erase(relay);
        remove_link(link, Sdk::LinkCalls(update, session.entity));
    }
}

void Player::startRelaySwitches(const Sdk::UpdateParams& update, std::vector<Connection>& connections,
                                const halvo_shared::VehicleId& vehicle, const halvo_shared::RelayServerInfo& relay,
                                LinkKind kind, const char* failure, MonoTime now) {
    for (Connection& connection : connections) {
        if (connection.markedForRemoval || connection.links.vehicleId != vehicle) continue;
        if (PluginResult r = start_seamless_switch(connection.links, update, relay, keyDir_, kind, now); !r) {
            MIRN_SDK_ERROR(kEventsTag, "%s%s", failure, r.error.text().c_str());
        }
    }
}

void Player::handleEvent(const Sdk::UpdateParams& update, halvo_client::ClientEvent& event, MonoTime now,
                         bool& vehicleListChanged) {
    using E = halvo_client::ClientEvent;
    if (auto* control = event.get<E::ControlAccepted>()) {
        addControlConnection(update, *control, now);
    } else if (auto* monitor = event.get<E::MonitorAccepted>()) {
        addMonitorConnection(update, *monitor, now);
    } else if (event.is<E::RequestFailed>()) {
        MIRN_SDK_ERROR(kEventsTag, "Something went wrong...");
    } else if (auto* relay = event.get<E::SetupRelayLink>()) {
        setupRelayLink(update, *relay);
    } else if (event.is<E::DisconnectRelay>()) {
        dropRelayLinks(update);
    } else if (auto* list = event.get<E::VehicleList>()) {
        vehicles_ = std::move(list->vehicles);
        vehicleListChanged = true;
    } else if (auto* s = event.get<E::UpdateRelayControlLinksOperator>()) {
        startRelaySwitches(update, controlConnections_, s->vehicleId, s->relayServerInfo, LinkKind::Control,
                           "Failed to start seamless control relay switch: ", now);
    } else if (auto* s = event.get<E::UpdateRelayMonitorLinksSource>()) {
        startRelaySwitches(update, controlConnections_, s->vehicleId, s->relayServerInfo, LinkKind::Relay,
                           "Failed to start seamless relay link switch: ", now);
    } else if (auto* s = event.get<E::UpdateRelayMonitorLinksMonitor>()) {
        startRelaySwitches(update, monitorConnections_, s->vehicleId, s->relayServerInfo, LinkKind::Monitor,
                           "Failed to start seamless monitor relay switch: ", now);
    } else if (auto* project = event.get<E::Project>()) {
        // Decoded away from the render thread; a project still decoding is superseded.
        projectDecoder_->start(std::move(project->data));
    } else if (event.is<E::NoProjectFound>()) {
        projectDecoder_->cancel();
        pendingProject_ = default_project();
    }
}

void Player::drainEvents(const Sdk::UpdateParams& update, MonoTime now) {
    bool vehicleListChanged = false;
    for (;;) {
        halvo_client::EventPoll poll = client_.tryRecvEvent();
        if (poll.status != halvo_client::EventPoll::Status::Event || !poll.event) break;
        handleEvent(update, *poll.event, now, vehicleListChanged);
    }
    uploadCheck(update);
    if (vehicleListChanged) publishOnlineVehicles();
}

}  // namespace Mirn::halvo_plugin
