// The operator's per-frame update: the client, the overlay frame, the disconnect requests, the
// sessions' links, the wanted lists, the client's events, then the published data.
#include <algorithm>

#include "plugin_sdk/log.h"
#include "plugins/halvo/halvo_plugin/core/auth.h"
#include "plugins/halvo/halvo_plugin/core/connection.h"
#include "plugins/halvo/halvo_plugin/player/player.h"

namespace Mirn::halvo_plugin {
namespace {

constexpr const char* kUpdateTag = "halvo_plugin::player";

// At most one message is taken per call, so each update handles one request per channel and
// further ones wait for later updates. An empty result stands for a missing channel as well as for
// nothing received.
std::optional<std::string> take_one(Sdk::NamedMpmcChannel<std::string>& channel) {
    if (!channel) return std::nullopt;
    return channel.receiver.receive();
}

}  // namespace

// With fewer than two entities in the scene, or no entity list at all, the window shows regardless
// of sessions. In a fuller scene it needs a control or monitor session, or a loaded remote
// streamer that no session has taken yet.
bool Player::showWindow(const Sdk::UpdateParams& update) const {
    const std::optional<std::vector<Sdk::EntityId>> entities = update.all_entity_uuids();
    if (!entities || entities->size() < 2) return true;
    return !controlConnections_.empty() || !monitorConnections_.empty() || loadedRemoteStreamer_.has_value();
}

void Player::clientUpkeep(MonoTime now) {
    if (!client_) {
        // Without a client the credentials are tried again every 5 s, not every frame.
        if (now - clientCreatedAt_ <= kOperatorClientRetry) return;
        // This second gate covers attempts that found no usable credentials, since
        // clientCreatedAt_ moves only once a configuration was read. A failed read at 20 s is
        // repeated in the first update after 25 s.
        if (lastConfigAttempt_ && now - *lastConfigAttempt_ <= kOperatorClientRetry) return;
        lastConfigAttempt_ = now;
        (void)credentials_.changed();  // the stamp of what is read now
        clientConfig_ = readClientConfig();
        if (!clientConfig_) return;
        // The creation time is set below even when this yields an empty client, so a failed
        // creation also waits before the next try.
        client_ = halvo_client::HalvoClient::New::create(serverAddress_, *clientConfig_, shared_, false);
        clientCreatedAt_ = now;
        if (client_) MIRN_SDK_INFO(kUpdateTag, "Halvo Client was created with halvo address %s", serverAddress_.c_str());
        return;
    }
    // Untouched files give the configuration the client was made with: nothing to read or compare.
    if (!credentials_.changed()) return;
    std::optional<halvo_client::ClientConfig> config = readClientConfig();
    // Two absent configurations count as equal. The contents are compared only when both are
    // present, which the first comparison ensures before either optional is dereferenced.
    const bool same = config.has_value() == clientConfig_.has_value() && (!config || *config == *clientConfig_);
    if (same) return;
    // Reached only when the contents differ, so files rewritten with the same credentials keep the
    // running client. If the configuration is gone, the client becomes empty and the branch above
    // takes over, held back by the attempt time set here.
    clientConfig_ = std::move(config);
    lastConfigAttempt_ = now;
    client_ = clientConfig_ ? halvo_client::HalvoClient::New::create(serverAddress_, *clientConfig_, shared_, false)
                            : halvo_client::HalvoClient();
}

std::optional<halvo_client::ClientConfig> Player::readClientConfig() {
    std::string reason;
    std::optional<halvo_client::ClientConfig> config = make_client_config(ClientRole::Operator, &reason);
    if (config) {
        // Forgetting the last reason lets the same one be logged again if the credentials fail
        // later.
        configReasons_.clear();
    } else {
        configReasons_.report(reason);
    }
    return config;
}

void Player::disconnectControl(const Sdk::UpdateParams& update, std::string_view vehicleName) {
    // The wish goes first: left in the list, it would make wantedLists ask for the vehicle again
    // once its session is gone.
    remove_first_wanted(wantedControl_, vehicleName);
    for (Connection& connection : controlConnections_) {
        if (!connection.markedForRemoval && connection.vehicleName && *connection.vehicleName == vehicleName) {
            connection.disconnect(update, &client_);
        }
    }
}

void Player::takeDisconnectRequests(const Sdk::UpdateParams& update) {
    if (std::optional<std::string> name = take_one(disconnectRequests_)) {
        // The name "all" also drops every control wish, so nothing reconnects by itself. Monitor
        // sessions and monitor wishes stay as they are.
        if (*name == "all") {
            for (Connection& connection : controlConnections_) {
                if (!connection.markedForRemoval) connection.disconnect(update, &client_);
            }
            wantedControl_.clear();
        } else {
            disconnectControl(update, *name);
        }
    }
    if (std::optional<std::string> name = take_one(monitorDisconnectRequests_)) {
        remove_first_wanted(wantedMonitor_, *name);
        for (Connection& connection : monitorConnections_) {
            // Sessions are matched by the name the vehicle list shows, falling back to the
            // requested name, while the wish above is matched by the requested name alone.
            if (!connection.markedForRemoval && display_name(connection, vehicles_) == *name) {
                connection.disconnect(update, &client_);
            }
        }
    }
}

void Player::sessionLinks(const Sdk::UpdateParams& update, MonoTime now) {
    for (Connection& connection : controlConnections_) {
        SessionLinks& session = connection.links;
        if (connection.markedForRemoval) continue;
        if (session.linksEstablished) {
            // A session whose links are up may still be waiting for its entity; its links are
            // neither updated nor checked until it has one.
            if (!session.entity) continue;
            update_relay_link(session, update, now);
            const Sdk::LinkAnswer<bool> alive = check_links(session, update, now);
            // A failed check says nothing about the links, so it is logged and the session stays.
            // Only a check that succeeds and answers false ends it, and the value is read only
            // when there is no error.
            if (alive.error != 0) {
                MIRN_SDK_ERROR(kUpdateTag, "Failed to check connection links: %s", Sdk::link_error_message(alive.error));
            } else if (!*alive.value) {
                connection.disconnect(update, &client_);
            }
            continue;
        }
        // The first unmarked session still without established links takes the loaded streamer.
        // The reset is needed because a moved-from optional still holds a value, and the next
        // session would otherwise receive that leftover as its entity.
        if (loadedRemoteStreamer_) {
            session.entity = std::move(loadedRemoteStreamer_);
            loadedRemoteStreamer_.reset();
        }
        // A copy, so that the relay argument does not alias the session passed beside it.
        const halvo_shared::RelayServerInfo relay = session.relayServerInfo;
        send_relay_response(session, update, client_, relay, keyDir_);
    }
    for (Connection& connection : monitorConnections_) {
        SessionLinks& session = connection.links;
        if (connection.markedForRemoval) continue;
        if (session.linksEstablished) {
            update_relay_link(session, update, now);
        } else {
            const halvo_shared::RelayServerInfo relay = session.relayServerInfo;
            setup_links(session, update, relay, keyDir_);
        }
    }
}

void Player::requestVehicle(std::string_view vehicleName, bool control) {
    // A result that holds a value is the refusal; an empty one means the request was accepted for
    // sending.
    const halvo_client::RequestResult error =
        control ? client_.controlVehicle(vehicleName) : client_.monitorVehicle(vehicleName);
    if (error) {
        MIRN_SDK_ERROR(kUpdateTag, control ? "Failed to send Control Request: %s" : "Failed to send Monitor Request: %s",
                       error->text().c_str());
    }
}

void Player::wantedLists(MonoTime now) {
    // A name already wished for is dropped, which keeps the time of its last attempt and so its
    // retry rhythm.
    if (std::optional<std::string> name = take_one(connectRequests_); name && !has_wanted(wantedControl_, *name)) {
        wantedControl_.push_back(WantedConnection::byName(std::move(*name), now));
    }
    if (std::optional<std::string> name = take_one(monitorRequests_); name && !has_wanted(wantedMonitor_, *name)) {
        wantedMonitor_.push_back(WantedConnection::byName(std::move(*name), now));
    }
    auto request = [&](std::vector<WantedConnection>& wanted, const std::vector<Connection>& connections, bool control) {
        for (WantedConnection& entry : wanted) {
            const bool connected = std::any_of(connections.begin(), connections.end(), [&](const Connection& c) {
                return c.vehicleName && *c.vehicleName == entry.vehicleName;
            });
            // A wish stays listed while its vehicle is connected, so a session lost without a
            // disconnect request is asked for again. A new wish back-dated by 10 s passes the 3 s
            // limit in the same update; after that, requests are more than 3 s apart.
            if (connected || now - entry.lastConnectAttempt <= kWantedRetry) continue;
            // Set before the request goes out, so a refused request also waits for the full
            // interval instead of repeating every frame.
            entry.lastConnectAttempt = now;
            requestVehicle(entry.vehicleName, control);
        }
    };
    request(wantedControl_, controlConnections_, true);
    request(wantedMonitor_, monitorConnections_, false);
}

void Player::update(const Sdk::UpdateParams& update) {
    // One reading of the clock serves the whole update, so all its timers compare against the same
    // moment.
    const MonoTime now = options_.now();
    const bool show = showWindow(update);
    clientUpkeep(now);
    if (client_ && client_.hasInvalidCredentials()) {
        MIRN_SDK_ERROR(kUpdateTag, "Halvo Client has invalid credentials. Re-recreating...");
        // Only dropped here. A later update's clientUpkeep makes the new one after both retry
        // gates have passed: a client created at 10 s and rejected at 12 s is replaced after 15 s.
        client_ = halvo_client::HalvoClient();
    }
    if (!connectionUiHidden_ && show && overlay_) {
        OperatorView operatorView = view(now);
        run_operator_overlay(*overlay_, update, operatorView);
    }
    if (client_) {
        client_.checkConnection(update, shared_, false);
        // Disconnect requests are taken even before authentication, while connect and monitor
        // requests stay in their channels until wantedLists runs.
        takeDisconnectRequests(update);
        if (client_.isAuthenticated()) {
            // Runs before sessionLinks, so a streamer loaded in this update can go to a waiting
            // session in the same update.
            openPendingProject(update);
            sessionLinks(update, now);
            wantedLists(now);
            drainEvents(update, now);
        }
    }
    auto marked = [](const Connection& c) { return c.markedForRemoval; };
    // Ended sessions are erased only here, because disconnect marks them while loops still walk
    // these vectors. Erasing before the publishing below keeps them out of the name map.
    std::erase_if(controlConnections_, marked);
    std::erase_if(monitorConnections_, marked);
    publishNameMapping(update);
    if (webviewMessages(update, now)) publishOnlineVehicles();
    publishControllingStreamer(update);
}

}  // namespace Mirn::halvo_plugin
