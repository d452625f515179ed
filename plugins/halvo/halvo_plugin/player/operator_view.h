#pragma once
// What the operator's two faces (the host's connection panel and the plug-in's own overlay
// window) see of the operator state and may change: plain references into the Player, so the
// faces keep no copy and the Player keeps no GUI detail.
//
// Threads: the host's render thread.

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "plugins/halvo/halvo_client/halvo_client.h"
#include "plugins/halvo/halvo_plugin/player/sessions.h"

namespace Mirn::halvo_plugin {

struct OperatorView {
    std::string& serverAddress;
    halvo_client::HalvoClient& client;  // empty: none (the panel drops it when the address is edited)
    const std::vector<halvo_shared::VehicleInformation>& vehicles;  // in received order
    std::vector<WantedConnection>& wantedControl;
    std::vector<WantedConnection>& wantedMonitor;
    std::vector<Connection>& controlConnections;
    std::vector<Connection>& monitorConnections;
    std::atomic<bool>& induceSendError;
    bool& connectionUiHidden;
    bool& sidePanelOpen;
    bool& autoUpload;
    int32_t& selectedVehicleIndex;  // into `vehicles`; selects only below its size (as unsigned)
    MonoTime now;
    const std::optional<std::string>* refusedProject = nullptr;  // why the last download was refused
};

}  // namespace Mirn::halvo_plugin
