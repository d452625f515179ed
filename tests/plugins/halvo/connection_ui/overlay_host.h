#pragma once
// The fake host of the Halvo client tests with what the operator's two faces use besides: the
// pointer (a fraction of the view) and the window events of the next update, whether the host's
// own GUI has the pointer or is shown, the project and entity calls of the update and gui
// records, and the gui record's remaining widgets (each recorded in the call log). An operator
// state owns what the faces see of it, and frames can be searched for the glyphs they drew.

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "common/window_event.h"
#include "plugin_sdk/params.h"
#include "plugins/halvo/halvo_plugin/player/operator_view.h"

namespace Mirn::halvo_test {

using halvo_plugin::Connection;
using halvo_plugin::MonoClock;
using halvo_plugin::MonoTime;
using halvo_plugin::OperatorView;
using halvo_plugin::WantedConnection;

struct OverlayInput {
    float pointer[2] = {-1, -1};         // fraction of the view; outside it at first
    std::vector<WindowEvent> events;     // handed to the next update, then cleared
    bool overHostGui = false;            // scene parameter 6
    bool hostGuiVisible = false;         // scene parameter 22
    std::optional<std::string> projectDirectory;
    std::optional<std::string> inputEdit;  // text the next input_text call enters
    bool tooltipsHovered = true;
};
OverlayInput& overlay_input();

// Runs `body` with a record of the fake host (test_host()) that has the slots above.
void with_overlay_update(const std::function<void(const Sdk::UpdateParams&)>& body);
void with_overlay_gui(const std::function<void(const Sdk::GuiParams&)>& body);
void with_overlay_init(const std::function<void(const Sdk::InitParams&)>& body, const void* glLoader);

// The fake host's call log from `from` on; how many calls equal `call`.
std::vector<std::string> calls_since(size_t from);
size_t call_count(const std::string& call);
size_t calls_now();

// What an OperatorView refers to.
struct OperatorState {
    std::string serverAddress = "halvo.test:32000";
    halvo_client::HalvoClient* client = nullptr;  // empty client when null
    halvo_client::HalvoClient none;
    std::vector<halvo_shared::VehicleInformation> vehicles;
    std::vector<WantedConnection> wantedControl, wantedMonitor;
    std::vector<Connection> controlConnections, monitorConnections;
    std::atomic<bool> induceSendError{false};
    bool connectionUiHidden = false, sidePanelOpen = false, autoUpload = false;
    int32_t selectedVehicleIndex = -1;
    MonoTime now = MonoClock::now();
    std::optional<std::string> refusedProject;

    OperatorView view() {
        return OperatorView{serverAddress, client != nullptr ? *client : none, vehicles, wantedControl, wantedMonitor,
                            controlConnections, monitorConnections, induceSendError, connectionUiHidden, sidePanelOpen,
                            autoUpload, selectedVehicleIndex, now, &refusedProject};
    }
};

halvo_shared::VehicleInformation vehicle(const std::string& name, uint8_t id, const char* availability = "Available");
// A session with the vehicle of id `id` (no links), its remote-streamer entity `entity` if given.
Connection session(uint8_t id, bool control, std::optional<std::string> entity = std::nullopt,
                   std::optional<std::string> name = std::nullopt);

// A glyph as the last frame of the current context drew it: its quad's centre (GUI units) and
// the colour of its vertices, in drawing order.
struct DrawnGlyph {
    ImVec2 centre;
    ImU32 colour;
};
std::vector<DrawnGlyph> drawn_glyphs(const ImFont* font, ImWchar codepoint);

}  // namespace Mirn::halvo_test
