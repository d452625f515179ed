// A test plug-in that stands in for the control pipeline's operator role: its entity type "MCP
// Gui Feeder" publishes a fixed vehicle status ("vehicle_mcp_size", then "vehicle_mcp") every
// update, so that an "MCP Gui" entity in the same scene has something to show.

#include <cstring>

#include "plugin_api/mirn_plugin_api.h"
#include "plugin_sdk/guard.h"
#include "plugin_sdk/params.h"
#include "plugin_sdk/registration.h"
#include "plugins/mcp/mcp_shared/records.h"

namespace {

constexpr const char* kUuid = "4b0f6a52-3c1d-4e8a-9f27-6d5e8c1b2a90";
constexpr const char* kName = "MCP Gui Feeder";

void init(MirnPluginInitParams*) {}
void shutdown(MirnPluginShutdownParams*) {}
void draw(MirnPluginDrawParams*) {}
void gui(MirnPluginGuiParams*) {}

void update(MirnPluginUpdateParams* record) {
    const Mirn::Sdk::UpdateParams params(record);
    Mirn::Sdk::guarded(kName, "Update", params, [&] {
        Mirn::mcp::VehicleMcpShared status;
        Mirn::mcp::VehicleFeedbackState& f = status.vehicle_feedback["vehicle"];
        f.ping_latency_ms = 42;
        f.message_latency_roundtrip = 17;
        const std::vector<uint8_t> bytes = Mirn::mcp::vehicle_mcp_shared_to_cbor(status);
        const uint32_t n = static_cast<uint32_t>(bytes.size());
        const uint8_t size[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
        params.publish_data("vehicle_mcp_size", size, 4);
        params.publish_data("vehicle_mcp", bytes.data(), bytes.size());
    });
}

}  // namespace

extern "C" {

MIRN_PLUGIN_EXPORT int32_t mirn_plugin_version(void) noexcept { return MIRN_PLUGIN_API_VERSION; }

MIRN_PLUGIN_EXPORT void mirn_plugin_register(const MirnPluginRegisterApi* api,
                                             MirnPluginGlobalFunctions_s* globals) noexcept {
    Mirn::Sdk::PluginCallbacks callbacks;
    callbacks.init = &init;
    callbacks.shutdown = &shutdown;
    callbacks.update = &update;
    callbacks.draw = &draw;
    callbacks.gui = &gui;
    Mirn::Sdk::register_one_entity(api, globals, "mcp_gui_feeder", kUuid, kName, callbacks, false);
}

}  // extern "C"
