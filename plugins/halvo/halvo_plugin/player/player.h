#pragma once
// The operator side of the Halvo plug-in (the operator station, application kind 0). It keeps a
// Halvo client with the deployment's current credentials, lists the service's vehicles, and
// turns the operator's standing wishes (the panel, the overlay, the named channels
// "halvo_connect", "halvo_disconnect", "halvo_monitor", "halvo_monitor_disconnect" and the web
// view's "halvo_connect" / "halvo_disconnect") into control and monitor requests, re-sent every
// 3 s while a wanted vehicle has no session. An accepted session gets its remote-streamer entity
// (or waits for the vehicle's project) and its links; a control session silent for 10 s is ended.
// Every update publishes the vehicle-name-to-entity map and the controlled remote streamer; the
// web view gets the vehicle list when it asks. Projects go up after each save of a change and
// come down into a fixed folder, where the host opens them; a downloaded project is decoded and
// then written out on threads of their own and opened in an update after that (a refused one is
// logged, shown in the panel, and the default project opens instead); the host reads and parses
// the written file on a thread of its own as well.
//
// Threads: the host's render thread (the plug-in's callbacks). The client runs its own.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugin_sdk/named_mpmc_channel.h"
#include "plugin_sdk/named_shared_data.h"
#include "plugin_sdk/params.h"
#include "plugin_sdk/webview_user_message.h"
#include "plugins/halvo/halvo_client/halvo_client.h"
#include "plugins/halvo/halvo_plugin/core/auth.h"
#include "plugins/halvo/halvo_plugin/player/operator_view.h"
#include "plugins/halvo/halvo_plugin/player/overlay.h"
#include "plugins/halvo/halvo_plugin/player/sessions.h"
#include "plugins/halvo/halvo_plugin/project/project.h"
#include "plugins/halvo/halvo_plugin/project/project_decoder.h"
#include "plugins/halvo/halvo_plugin/project/project_writer.h"

struct ImGuiContext;

namespace Mirn::halvo_plugin {

inline constexpr std::chrono::seconds kOperatorClientRetry{5};
inline constexpr std::chrono::seconds kWantedRetry{3};
inline constexpr size_t kCommandChannelCapacity = 4;

using NameToEntityMap = std::map<std::string, std::string>;

// The operator's server address: the named data entry "halvo_address" (trailing zero bytes cut,
// taken when UTF-8), else the vehicle side's rule (HALVO_SERVER_ADDRESS_OVERRIDE, else the
// built-in endpoint); ":32000" appended when it holds no colon.
std::string operator_server_address(const std::optional<std::string>& namedAddress);

class Player {
public:
    struct Options {
        std::function<MonoTime()> now = [] { return MonoClock::now(); };
        std::optional<std::filesystem::path> keyDir;  // the operator's key directory by default
    };

    explicit Player(const Sdk::InitParams& init);
    Player(const Sdk::InitParams& init, Options options);
    Player(Player&&) noexcept;
    Player& operator=(Player&&) noexcept;
    ~Player();

    void update(const Sdk::UpdateParams& update);
    void drawConnectionUi(const Sdk::GuiParams& gui);
    void paintFrame(const Sdk::DrawParams& draw);
    // Deletes the key directory with its content; no session is ended, no host state touched.
    void shutdown();

    // Read-outs for tests.
    const std::string& serverAddress() const { return serverAddress_; }
    bool connectionUiHidden() const { return connectionUiHidden_; }
    bool autoUpload() const { return autoUpload_; }
    bool hasClient() const { return static_cast<bool>(client_); }
    halvo_client::HalvoClient* client() { return client_ ? &client_ : nullptr; }
    const std::vector<Connection>& controlConnections() const { return controlConnections_; }
    const std::vector<Connection>& monitorConnections() const { return monitorConnections_; }
    const std::vector<WantedConnection>& wantedControl() const { return wantedControl_; }
    const std::vector<WantedConnection>& wantedMonitor() const { return wantedMonitor_; }
    const std::vector<halvo_shared::VehicleInformation>& vehicles() const { return vehicles_; }
    const std::optional<std::string>& loadedRemoteStreamer() const { return loadedRemoteStreamer_; }
    // Why the last downloaded project was refused, until a later one opens.
    const std::optional<std::string>& refusedProject() const { return refusedProject_; }
    const std::filesystem::path& keyDir() const { return keyDir_; }
    ImGuiContext* overlayContext() const;  // the overlay's own GUI context; null without one

private:
    OperatorView view(MonoTime now);
    bool showWindow(const Sdk::UpdateParams& update) const;
    void clientUpkeep(MonoTime now);
    // make_client_config with its reason logged once per change.
    std::optional<halvo_client::ClientConfig> readClientConfig();
    void takeDisconnectRequests(const Sdk::UpdateParams& update);
    void sessionLinks(const Sdk::UpdateParams& update, MonoTime now);
    void wantedLists(MonoTime now);
    void drainEvents(const Sdk::UpdateParams& update, MonoTime now);
    void handleEvent(const Sdk::UpdateParams& update, halvo_client::ClientEvent& event, MonoTime now,
                     bool& vehicleListChanged);
    void addControlConnection(const Sdk::UpdateParams& update, halvo_client::ClientEvent::ControlAccepted& accepted,
                              MonoTime now);
    void addMonitorConnection(const Sdk::UpdateParams& update, halvo_client::ClientEvent::MonitorAccepted& accepted,
                              MonoTime now);
    void setupRelayLink(const Sdk::UpdateParams& update, const halvo_client::ClientEvent::SetupRelayLink& request);
    void dropRelayLinks(const Sdk::UpdateParams& update);
    void startRelaySwitches(const Sdk::UpdateParams& update, std::vector<Connection>& connections,
                            const halvo_shared::VehicleId& vehicle, const halvo_shared::RelayServerInfo& relay,
                            LinkKind kind, const char* failure, MonoTime now);
    bool webviewMessages(const Sdk::UpdateParams& update, MonoTime now);
    void disconnectControl(const Sdk::UpdateParams& update, std::string_view vehicleName);
    // Asks the service to control (or monitor) the vehicle; a refusal is logged.
    void requestVehicle(std::string_view vehicleName, bool control);

    // Published vehicle data (published_data.cpp).
    void publishOnlineVehicles();
    void publishNameMapping(const Sdk::UpdateParams& update);
    void publishControllingStreamer(const Sdk::UpdateParams& update);

    // Project exchange inside the update (project_exchange.cpp).
    void takeDecodedProject();
    // Starts writing the pending project; opens the newest written one.
    void openPendingProject(const Sdk::UpdateParams& update);
    void uploadCheck(const Sdk::UpdateParams& update);

    Options options_;
    std::optional<halvo_client::ClientConfig> clientConfig_;
    CredentialWatch credentials_;  // the files clientConfig_ was read from
    ConfigReasonLog configReasons_;
    std::optional<MonoTime> lastConfigAttempt_;  // while there is no client
    Sdk::WebviewSubscription webviewMessages_;
    OperatorOverlayHandle overlay_;
    std::string serverAddress_;
    std::filesystem::path keyDir_;
    std::vector<Connection> controlConnections_;
    std::vector<Connection> monitorConnections_;
    std::vector<WantedConnection> wantedControl_;
    std::vector<WantedConnection> wantedMonitor_;
    std::vector<halvo_shared::VehicleInformation> vehicles_;
    std::optional<std::string> loadedRemoteStreamer_;
    std::optional<Project> pendingProject_;
    std::unique_ptr<ProjectDecoder> projectDecoder_ = std::make_unique<ProjectDecoder>();
    std::unique_ptr<project::ProjectWriter> projectWriter_ = std::make_unique<project::ProjectWriter>();
    std::optional<std::string> refusedProject_;
    MonoTime clientCreatedAt_{};
    halvo_client::HalvoClient client_;
    std::shared_ptr<halvo_client::ClientShared> shared_ = std::make_shared<halvo_client::ClientShared>();
    // Both ends are kept: the channel stays open for the plug-ins that send on it.
    Sdk::NamedMpmcChannel<std::string> connectRequests_;
    Sdk::NamedMpmcChannel<std::string> disconnectRequests_;
    Sdk::NamedMpmcChannel<std::string> monitorRequests_;
    Sdk::NamedMpmcChannel<std::string> monitorDisconnectRequests_;
    Sdk::WebviewOutbox webviewOut_;
    Sdk::NamedSharedData<NameToEntityMap> nameToUuidMapping_;
    int32_t selectedVehicleIndex_ = -1;
    bool connectionUiHidden_ = true;
    bool sidePanelOpen_ = false;
    bool projectHadUnsavedChanges_ = false;
    bool autoUpload_ = false;
    bool vehicleListRequested_ = false;
};

}  // namespace Mirn::halvo_plugin
