#pragma once
// The vehicle side of the Halvo plug-in (the streamer application): it keeps one Halvo client
// connected as a vehicle, keeps a record with its own key pair for every link of the host
// application, and answers the service: a control session configures every link as a control
// link for the relay, starts the streamer and sends the links' public keys back; a monitor
// session configures (or reuses) one monitor link; relay moves run as seamless switches that this
// side completes itself; a disconnect resets the links. The streamer is stopped when every link
// that received has been silent for 30 s while no monitor link and no switch exist. It never
// exchanges projects with the service; with no project open it opens its default one first.
//
// Threads: the update and gui callbacks (the host's render thread). The client runs its own.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugin_sdk/params.h"
#include "plugins/halvo/halvo_client/halvo_client.h"
#include "plugins/halvo/halvo_plugin/core/auth.h"
#include "plugins/halvo/halvo_plugin/core/seamless_switch.h"

namespace Mirn::halvo_plugin {

inline constexpr const char* kDefaultServerAddress = "halvo-service.internal:32000";
inline constexpr std::chrono::seconds kClientRetry{5};
inline constexpr int64_t kWatchdogSilentNs = 29'999'999'999;
inline constexpr std::chrono::seconds kVehicleHandshakeGrace{5};

// The address with the service's port ":32000" appended when it holds no colon anywhere.
std::string with_service_port(std::string address);
// The server address: HALVO_SERVER_ADDRESS_OVERRIDE when set, else the built-in endpoint;
// with_service_port of it.
std::string vehicle_server_address();

class Streamer {
public:
    struct Options {
        std::function<MonoTime()> now = [] { return MonoClock::now(); };
        // Makes the configuration of each client; the deployment's credentials by default.
        std::function<std::optional<halvo_client::ClientConfig>()> config;
        std::optional<std::filesystem::path> keyDir;  // the vehicle's key directory by default
    };
    struct PendingControl {
        halvo_shared::RequestId requestId;
        halvo_shared::RelayServerInfo relay;
        std::optional<halvo_shared::RelayServerInfo> setupRelay;
    };

    explicit Streamer(Options options);
    Streamer(Streamer&&) noexcept;
    Streamer& operator=(Streamer&&) noexcept;
    ~Streamer();

    void update(const Sdk::UpdateParams& update);
    void gui(const Sdk::GuiParams& gui);
    // Drops the switches and the key directory; stops nothing in the host.
    void shutdown();

    // Read-outs for the panel and for tests.
    const std::string& address() const { return address_; }
    const std::map<LinkId, Link>& links() const { return links_; }
    bool hasClient() const { return static_cast<bool>(client_); }
    halvo_client::HalvoClient* client() { return client_ ? &client_ : nullptr; }
    bool hasPendingControl() const { return pendingControl_.has_value(); }
    size_t pendingSwitches(LinkKind kind) const;

private:
    bool clientUpkeep();
    void watchdog(const Sdk::UpdateParams& update, const Sdk::LinkCalls& links);
    bool advanceSwitches(const Sdk::LinkCalls& links);
    void reconcileLinks(const Sdk::LinkCalls& links);
    void handleEvent(const Sdk::UpdateParams& update, const Sdk::LinkCalls& links, halvo_client::ClientEvent& event,
                     std::vector<std::pair<halvo_shared::RelayServerInfo, LinkKind>>& relayUpdates);
    void setupMonitor(const Sdk::UpdateParams& update, const Sdk::LinkCalls& links,
                      const halvo_shared::RelayServerInfo& relay);
    void disconnect(const Sdk::UpdateParams& update, const Sdk::LinkCalls& links, const halvo_shared::DisconnectReason& reason);
    void startSwitch(const Sdk::LinkCalls& links, const halvo_shared::RelayServerInfo& relay, LinkKind kind);
    void makeClient();
    std::optional<std::vector<SeamlessSwitch>>& slot(LinkKind kind) {
        return kind == LinkKind::Control ? controlSwitches_ : monitorSwitches_;
    }

    Options options_;
    std::string address_;
    std::filesystem::path keyDir_;
    std::optional<std::vector<SeamlessSwitch>> controlSwitches_;
    std::optional<std::vector<SeamlessSwitch>> monitorSwitches_;
    halvo_client::HalvoClient client_;
    std::optional<MonoTime> lastClientAttempt_;
    ConfigReasonLog configReasons_;
    std::optional<PendingControl> pendingControl_;
    std::shared_ptr<halvo_client::ClientShared> shared_ = std::make_shared<halvo_client::ClientShared>();
    std::map<LinkId, Link> links_;
};

// Configures every link as a control link for the relay, sends their public keys with the
// request id and starts the streamer; the text of the first failure otherwise.
std::optional<std::string> accept_control_session(const Sdk::UpdateParams& update, halvo_client::HalvoClient& client,
                                                  const halvo_shared::RelayServerInfo& relay,
                                                  std::map<LinkId, Link>& links,
                                                  const halvo_shared::RequestId& requestId,
                                                  const std::optional<halvo_shared::RelayServerInfo>& setupRelay);

// Writes the default streamer project into its private folder and asks the host to open it;
// the error's text otherwise.
std::optional<std::string> load_streamer_project(const Sdk::UpdateParams& update);
// The fixed text of that project.
const std::string& streamer_project_text();

}  // namespace Mirn::halvo_plugin
