#include "plugins/halvo/halvo_plugin/player/connection_panel.h"

#include <algorithm>

#include "platform/platform.h"
#include "plugin_sdk/log.h"
#include "plugins/halvo/halvo_plugin/core/host_calls.h"
#include "plugins/halvo/halvo_plugin/player/connection_ui/overlay_frame.h"
#include "plugins/halvo/halvo_shared/debug_text.h"

namespace Mirn::halvo_plugin {

namespace {

constexpr const char* kPanelTag = "halvo_plugin::player";

using halvo_shared::VehicleInformation;

// A list of sessions as tree nodes, each with its Disconnect button, session id and state.
// `forgetWish`: which wish a Disconnect removes first.
template <typename ForgetWish>
void draw_sessions(OperatorView& view, const Sdk::GuiParams& gui, const char* title, std::vector<Connection>& sessions,
                   ForgetWish&& forgetWish) {
    const Sdk::TreeNode node = gui.tree_node(title);
    if (!node) return;
    for (size_t i = 0; i < sessions.size(); ++i) {
        Connection& session = sessions[i];
        const std::string name = display_name(session, view.vehicles);
        // The part after "###" keeps two sessions with one name apart.
        const Sdk::TreeNode vehicle = gui.tree_node("Vehicle: " + name + "###" + title + std::to_string(i));
        if (!vehicle) continue;
        if (gui.button("Disconnect")) {
            forgetWish(session, name);
            session.disconnectInGui(gui, client_of(view));
        }
        gui.label("Session Id: " + halvo_shared::debug_text(session.sessionId));
        gui.label(std::string("Established: ") + (session.links.linksEstablished ? "true" : "false"));
    }
}

void draw_vehicle_chooser(OperatorView& view, const Sdk::GuiParams& gui) {
    std::vector<std::string> names;
    names.reserve(view.vehicles.size());
    for (const VehicleInformation& vehicle : view.vehicles) names.push_back(vehicle.name);
    gui.combo("Selected Vehicle:", view.selectedVehicleIndex, names);
    const auto index = static_cast<uint32_t>(view.selectedVehicleIndex);
    if (index >= view.vehicles.size()) return;
    const VehicleInformation& vehicle = view.vehicles[index];

    if (!view.controlConnections.empty()) {
        gui.inactive_button("Control");
    } else if (gui.button("Control")) {
        if (Connection* monitor = find_by_vehicle(view.monitorConnections, vehicle.id)) {
            monitor->disconnectInGui(gui, client_of(view));
        }
        if (!has_wanted(view.wantedControl, vehicle.name)) {
            view.wantedControl.push_back(WantedConnection::byName(vehicle.name, view.now));
        }
    }

    gui.same_line();
    Connection* monitor = find_by_vehicle(view.monitorConnections, vehicle.id);
    Connection* control = find_by_vehicle(view.controlConnections, vehicle.id);
    if (monitor != nullptr) {
        gui.inactive_button("Monitor");
        gui.tooltip_if_last_item_hovered("Monitor Connection to Vehicle: " + vehicle.name + " already exist.");
    } else if (control != nullptr) {
        gui.inactive_button("Monitor");
        gui.tooltip_if_last_item_hovered("Control Connection to Vehicle: " + vehicle.name + " already exist.");
    } else if (gui.button("Monitor") && !has_wanted(view.wantedMonitor, vehicle.name)) {
        view.wantedMonitor.push_back(WantedConnection::byName(vehicle.name, view.now));
    }

    if (Connection* session = monitor != nullptr ? monitor : control) {
        gui.same_line();
        // Leaves the wish: the update asks for the vehicle again.
        if (gui.button("Disconnect")) session->disconnectInGui(gui, client_of(view));
    }
}

void draw_authenticated(OperatorView& view, const Sdk::GuiParams& gui) {
    halvo_client::HalvoClient& client = view.client;
    client.requestVehicleList();
    if (const std::optional<std::string> folder = gui.project_directory()) {
        std::string error;
        if (gui.button("Open project folder") && !Platform::open_with_desktop(*folder, &error)) {
            MIRN_SDK_ERROR(kPanelTag, "Failed to open file explorer: %s", error.c_str());
        }
    }
    draw_sessions(view, gui, "Control Connections", view.controlConnections, [&](Connection& session, const std::string&) {
        if (!view.wantedControl.empty() && session.vehicleName) remove_first_wanted(view.wantedControl, *session.vehicleName);
    });
    draw_sessions(view, gui, "Monitor Connections", view.monitorConnections, [&](Connection&, const std::string& name) {
        if (!view.wantedMonitor.empty()) remove_first_wanted(view.wantedMonitor, name);
    });
    if (const Sdk::TreeNode wanted = gui.tree_node("Wanted Connections")) {
        for (const WantedConnection& w : view.wantedControl) gui.label("Control: " + wanted_connection_debug_text(w));
        for (const WantedConnection& w : view.wantedMonitor) gui.label("Monitor: " + wanted_connection_debug_text(w));
    }
    draw_vehicle_chooser(view, gui);
}

}  // namespace

void draw_connection_panel(OperatorView& view, const Sdk::GuiParams& gui) {
    if (input_text(gui, "Server Address", view.serverAddress)) {
        view.client = halvo_client::HalvoClient();  // the update makes one for the new address
    } else if (view.client) {
        gui.label("Authentication State: " + view.client.authStateText());
        if (view.client.serviceNotReading()) gui.label(halvo_client::kNotReadingText);
    }
    if (view.refusedProject != nullptr && *view.refusedProject) gui.label("Project refused: " + **view.refusedProject);
    if (gui.checkbox("Enable Automatic Upload", view.autoUpload)) gui.set_bool_setting("auto_upload", view.autoUpload);
    if (gui.checkbox("Hide Connection UI", view.connectionUiHidden)) {
        gui.set_bool_setting("halvo_plugin_connection_ui_hidden", view.connectionUiHidden);
    }
    if (view.client && view.client.isAuthenticated()) draw_authenticated(view, gui);
    if (const Sdk::TreeNode debug = gui.tree_node("Debug")) {
        if (gui.button("Induce Send Error")) view.induceSendError.store(true);
    }
}

}  // namespace Mirn::halvo_plugin
