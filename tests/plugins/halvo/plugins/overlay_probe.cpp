// A test plug-in that shows the Halvo operator's overlay and connection panel on an operator
// state of its own (no client, no vehicles), as a global entity "Halvo Overlay Probe": the
// overlay's own GUI context, fonts and painter inside the real program, beside the program's
// own GUI. It logs "halvo overlay probe frame" with the first frame it builds and "halvo
// overlay probe panel <n>" each time the side panel opens.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "plugin_api/mirn_plugin_api.h"
#include "plugin_sdk/guard.h"
#include "plugin_sdk/log.h"
#include "plugin_sdk/params.h"
#include "plugin_sdk/registration.h"
#include "plugins/halvo/halvo_plugin/player/connection_panel.h"
#include "plugins/halvo/halvo_plugin/player/overlay.h"

namespace {

using namespace Mirn::halvo_plugin;

constexpr const char* kUuid = "6c0d5e3a-91b2-4f7c-8a1e-3d9b2c7f4e15";
constexpr const char* kName = "Halvo Overlay Probe";
// Used both as the tag of the log lines and as the name given at registration.
constexpr const char* kTag = "halvo_overlay_probe";

// Holds everything an OperatorView is built from. The view refers to members of the probe (the
// atomic flag could not be copied into it), so the probe must outlive each view made from it.
struct Probe {
    std::string serverAddress = "halvo.test";
    Mirn::halvo_client::HalvoClient client;
    std::vector<Mirn::halvo_shared::VehicleInformation> vehicles;
    std::vector<WantedConnection> wantedControl, wantedMonitor;
    std::vector<Connection> controlConnections, monitorConnections;
    std::atomic<bool> induceSendError{false};
    bool connectionUiHidden = false, sidePanelOpen = false, autoUpload = false;
    // Minus one is no valid index, in keeping with the empty vehicle list.
    int32_t selectedVehicleIndex = -1;
    OperatorOverlayHandle overlay;
    int frames = 0, opened = 0;

    // Made afresh for every callback because it carries the current time. The values are matched
    // to the view's fields by position, and several neighbours share a type, so two swapped flags
    // would still compile.
    OperatorView view() {
        return OperatorView{serverAddress,       client,          vehicles,       wantedControl,        wantedMonitor,
                            controlConnections,  monitorConnections, induceSendError, connectionUiHidden, sidePanelOpen,
                            autoUpload,          selectedVehicleIndex, MonoClock::now()};
    }
};

Probe* probe_of(void* instance) { return static_cast<Probe*>(instance); }

void init(MirnPluginInitParams* record) {
    const Mirn::Sdk::InitParams p(record);
    // The unique_ptr owns the probe until setInstance has been handed it, so an exception while
    // the overlay is created does not leak it.
    Mirn::Sdk::guarded(kName, "Init", p, [&] {
        auto probe = std::make_unique<Probe>();
        probe->overlay = create_operator_overlay(p);
        // The probe is kept even so: update and draw then do nothing, while gui still draws the
        // connection panel.
        if (!probe->overlay) MIRN_SDK_ERROR(kTag, "halvo overlay probe has no overlay");
        p.setInstance(probe.release());
    });
}

void update(MirnPluginUpdateParams* record) {
    const Mirn::Sdk::UpdateParams p(record);
    Mirn::Sdk::guarded(kName, "Update", p, [&] {
        Probe* probe = probe_of(p.instance());
        if (probe == nullptr || !probe->overlay) return;
        // Read before the overlay runs, so that only a change from closed to open during this call
        // is logged. A panel that stays open for three updates gives one line, and a change made
        // between updates gives none.
        const bool wasOpen = probe->sidePanelOpen;
        OperatorView view = probe->view();
        run_operator_overlay(*probe->overlay, p, view);
        if (probe->frames++ == 0) MIRN_SDK_INFO(kTag, "halvo overlay probe frame");
        if (!wasOpen && probe->sidePanelOpen) MIRN_SDK_INFO(kTag, "halvo overlay probe panel %d", ++probe->opened);
    });
}

void draw(MirnPluginDrawParams* record) {
    const Mirn::Sdk::DrawParams p(record);
    Mirn::Sdk::guarded(kName, "Draw", p, [&] {
        if (Probe* probe = probe_of(p.instance()); probe != nullptr && probe->overlay) paint_operator_overlay(*probe->overlay, p);
    });
}

void gui(MirnPluginGuiParams* record) {
    const Mirn::Sdk::GuiParams p(record);
    Mirn::Sdk::guarded(kName, "Gui", p, [&] {
        // Unlike update and draw, this needs only the probe and not its overlay.
        if (Probe* probe = probe_of(p.instance())) {
            OperatorView view = probe->view();
            draw_connection_panel(view, p);
        }
    });
}

void shutdown(MirnPluginShutdownParams* record) {
    const Mirn::Sdk::ShutdownParams p(record);
    Mirn::Sdk::guarded(kName, "Shutdown", p, [&] {
        // Deleting null does nothing, so this also holds when init stored no probe. Clearing the
        // instance afterwards keeps the null checks in the other callbacks meaningful.
        delete probe_of(p.instance());
        p.setInstance(nullptr);
    });
}

}  // namespace

extern "C" {

MIRN_PLUGIN_EXPORT int32_t mirn_plugin_version(void) noexcept { return MIRN_PLUGIN_API_VERSION; }

MIRN_PLUGIN_EXPORT void mirn_plugin_register(const MirnPluginRegisterApi* api, MirnPluginGlobalFunctions_s* globals) noexcept {
    Mirn::Sdk::PluginCallbacks callbacks;
    callbacks.init = &init;
    callbacks.shutdown = &shutdown;
    callbacks.update = &update;
    callbacks.draw = &draw;
    callbacks.gui = &gui;
    Mirn::Sdk::register_one_entity(api, globals, kTag, kUuid, kName, callbacks, true);
}

}  // extern "C"
