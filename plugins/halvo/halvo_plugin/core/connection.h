#pragma once
// The links of one operator session (a control or monitor session with a vehicle): setting them
// up when the service accepts, the relay link for monitors with its key sent back, the traffic
// check of a control session, and the operator's relay switches (one pending switch per link
// kind, completed as its entries finish). The operator's session record owns a SessionLinks.
// Every host call names the session's remote-streamer entity.
//
// Threads: the operator's update callback.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "plugins/halvo/halvo_client/halvo_client.h"
#include "plugins/halvo/halvo_plugin/core/seamless_switch.h"

namespace Mirn::halvo_plugin {

inline constexpr std::chrono::seconds kOperatorHandshakeGrace{10};
inline constexpr std::chrono::seconds kLinkCheckGrace{10};
inline constexpr std::chrono::seconds kLinkCheckInterval{1};
inline constexpr int64_t kLinkTrafficNs = 999'999'999;

struct PendingRelaySwitch {
    std::vector<SeamlessSwitch> switches;
    halvo_shared::RelayServerInfo relay;
};

struct SessionLinks {
    std::vector<Link> links;
    std::vector<KeyPair> keyPairs;       // from the accepted request: one link each (monitor: the first)
    std::optional<std::string> entity;   // the remote-streamer entity's uuid text
    MonoTime createdAt{};
    MonoTime lastLinkCheck{};
    MonoTime lastTraffic{};
    halvo_shared::RelayServerInfo relayServerInfo;
    std::optional<halvo_shared::RelayServerInfo> setupRelay;  // control sessions that also serve monitors
    halvo_shared::VehicleId vehicleId;
    bool linksEstablished = false;
    std::array<std::optional<PendingRelaySwitch>, 3> pendingSwitches;  // Control, Monitor, Relay
};

// Control links, one per key pair, and (when asked for) the relay link whose key goes to the service.
PluginResult send_relay_response(SessionLinks& session, const Sdk::UpdateParams& update,
                                 halvo_client::HalvoClient& client, const halvo_shared::RelayServerInfo& relay,
                                 const std::filesystem::path& keyDir);
// The one monitor link of a monitor session.
PluginResult setup_links(SessionLinks& session, const Sdk::UpdateParams& update,
                         const halvo_shared::RelayServerInfo& relay, const std::filesystem::path& keyDir);
// A relay link with a fresh key pair.
std::optional<Link> add_relay_link(const Sdk::UpdateParams& update, std::optional<std::string> entity,
                                   const std::filesystem::path& keyDir, const halvo_shared::RelayServerInfo& relay,
                                   PluginError* error);
// Alive, or the host's error: traffic within the last 10 s, looked at once a second after the
// first 10 s.
Sdk::LinkAnswer<bool> check_links(SessionLinks& session, const Sdk::UpdateParams& update, MonoTime now);

// Starts the relay switch of kind `kind`, cancelling a pending one of that kind first.
PluginResult start_seamless_switch(SessionLinks& session, const Sdk::UpdateParams& update,
                                   const halvo_shared::RelayServerInfo& relay, const std::filesystem::path& keyDir,
                                   LinkKind kind, MonoTime now);
// Advances and completes the pending switches.
void update_relay_link(SessionLinks& session, const Sdk::UpdateParams& update, MonoTime now);

}  // namespace Mirn::halvo_plugin
