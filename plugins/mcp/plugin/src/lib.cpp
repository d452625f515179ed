// The exports of the control pipeline plug-in: version 13, and a registration that keeps the
// host's global table, installs the image's logger and registers the one global entity "Mirn
// Control Pipeline". Its callbacks build the operator role on an operator station (application
// type 0) and the vehicle role elsewhere; every callback runs inside the SDK's guard, so a fault
// marks the entity as crashed and the host runs on.

#include <cstring>
#include <memory>

#include "plugin_api/mirn_plugin_api.h"
#include "plugin_sdk/guard.h"
#include "plugin_sdk/params.h"
#include "plugin_sdk/registration.h"
#include "plugins/mcp/plugin/src/roles.h"

namespace Mirn::Mcp {
namespace {

constexpr const char* kUuid = "2de7c4c4-8cb6-48f1-a59d-bc3007d9df22";
constexpr const char* kName = "Mirn Control Pipeline";
constexpr const char* kTarget = "mcp";

McpState* state_of(void* instance) { return static_cast<McpState*>(instance); }

void init(MirnPluginInitParams* record) {
    const Sdk::InitParams params(record);
    Sdk::guarded(kName, "Init", params, [&] {
        auto state = std::make_unique<McpState>();
        state->applicationType = params.get_application_type();
        state->role = state->applicationType == 0 ? make_operator(params, *state) : make_vehicle(params, *state);
        params.setInstance(state.release());
    });
}

void update(MirnPluginUpdateParams* record) {
    const Sdk::UpdateParams params(record);
    Sdk::guarded(kName, "Update", params, [&] {
        if (McpState* state = state_of(params.instance())) state->role->update(params);
    });
}

void gui(MirnPluginGuiParams* record) {
    const Sdk::GuiParams params(record);
    Sdk::guarded(kName, "Gui", params, [&] {
        if (McpState* state = state_of(params.instance())) state->role->gui(params);
    });
}

void shutdown(MirnPluginShutdownParams* record) {
    const Sdk::ShutdownParams params(record);
    Sdk::guarded(kName, "Shutdown", params, [&] {
        std::unique_ptr<McpState> state(state_of(params.instance()));
        params.setInstance(nullptr);
        state.reset();
    });
}

void draw(MirnPluginDrawParams*) {}

// On the host's playback thread: a copy of the block joins the inbound queue (dropped when full).
void playback_data(MirnPluginPlaybackData* data) {
    Sdk::guarded_thread([&] {
        if (data == nullptr) return;
        McpState* state = state_of(data->instance);
        if (state == nullptr) return;
        std::vector<uint8_t> block;
        if (data->data != nullptr && data->length > 0) block.assign(data->data, data->data + data->length);
        state->inbound.trySend(std::move(block));
    });
}

}  // namespace
}  // namespace Mirn::Mcp

extern "C" {

MIRN_PLUGIN_EXPORT int32_t mirn_plugin_version(void) noexcept { return MIRN_PLUGIN_API_VERSION; }

MIRN_PLUGIN_EXPORT void mirn_plugin_register(const MirnPluginRegisterApi* api,
                                             MirnPluginGlobalFunctions_s* globals) noexcept {
    using namespace Mirn;
    Sdk::PluginCallbacks callbacks;
    callbacks.init = &Mcp::init;
    callbacks.shutdown = &Mcp::shutdown;
    callbacks.update = &Mcp::update;
    callbacks.draw = &Mcp::draw;
    callbacks.gui = &Mcp::gui;
    callbacks.playback_data = &Mcp::playback_data;
    Sdk::register_one_entity(api, globals, Mcp::kTarget, Mcp::kUuid, Mcp::kName, callbacks, true);
}

}  // extern "C"
