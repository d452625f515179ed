// The exports of the GUI plug-in of the control pipeline: version 13, and a registration of the
// entity type "MCP Gui". Each entity keeps its own state (the cached vehicle status, the drawing
// context and the frame style) built from its two settings, "disable_latency_gui" (1 or absent
// shows the latency panel) and "style" (the stored frame style; unreadable text gives the
// default, silently, and stays stored until the next edit). Every callback runs inside the
// SDK's guard: a fault marks the entity as crashed, after which it draws nothing more.

#include <memory>
#include <vector>

#include "plugin_api/mirn_plugin_api.h"
#include "plugin_sdk/guard.h"
#include "plugin_sdk/panic.h"
#include "plugin_sdk/params.h"
#include "plugin_sdk/registration.h"
#include "plugins/mcp_gui/src/icon_font.h"
#include "plugins/mcp_gui/src/overlay.h"
#include "transport/channel.h"

namespace Mirn::McpGui {
namespace {

constexpr const char* kUuid = "896d6170-b8b8-497b-879b-f71b8d46ca78";
constexpr const char* kName = "MCP Gui";
constexpr const char* kTarget = "mcp_gui";
constexpr size_t kPlaybackQueueCapacity = 128;

struct PluginInstance {
    std::unique_ptr<McpGui> state;
    // Filled by the playback thread; nothing reads it, so it drops blocks once full and the
    // playback thread never waits.
    Transport::BoundedChannel<std::vector<uint8_t>> playback{kPlaybackQueueCapacity};
    std::string name = kName;
    bool has_crashed = false;
};

PluginInstance* instance_of(void* instance) { return static_cast<PluginInstance*>(instance); }

// Runs body under the guard; a fault leaves the instance crashed.
template <typename Params, typename Body>
void run_guarded(PluginInstance& inst, const char* phase, const Params& params, Body&& body) {
    bool finished = false;
    Sdk::guarded(inst.name.c_str(), phase, params, [&] {
        body();
        finished = true;
    });
    if (!finished) inst.has_crashed = true;
}

void init(MirnPluginInitParams* record) {
    const Sdk::InitParams params(record);
    auto inst = std::make_unique<PluginInstance>();
    run_guarded(*inst, "Init", params, [&] {
        auto state = std::make_unique<McpGui>();
        const std::optional<int32_t> flag = params.get_setting_int("disable_latency_gui");
        state->disable_latency_gui = !flag || *flag == 1;
        state->context = Mui::Context::create(params, icon_font());
        if (!state->context) Sdk::panic("The host refused a shader snippet of the drawing library");
        state->style = Mui::style_from_setting(params.get_setting_string("style"));
        inst->state = std::move(state);
    });
    params.setInstance(inst.release());
}

void update(MirnPluginUpdateParams* record) {
    const Sdk::UpdateParams params(record);
    PluginInstance* inst = instance_of(params.instance());
    if (inst == nullptr || inst->has_crashed || !inst->state) return;
    run_guarded(*inst, "Update", params, [&] { run_overlay(*inst->state, params); });
}

void gui(MirnPluginGuiParams* record) {
    const Sdk::GuiParams params(record);
    PluginInstance* inst = instance_of(params.instance());
    if (inst == nullptr || inst->has_crashed || !inst->state) return;
    run_guarded(*inst, "Gui", params, [&] {
        McpGui& state = *inst->state;
        if (params.checkbox("Disable Latency GUI", state.disable_latency_gui))
            params.set_setting_int("disable_latency_gui", state.disable_latency_gui ? 1 : 0);
        bool changed = false;
        {
            const Sdk::TreeNode node = params.tree_node("Style");
            if (node) changed = state.style.edit(params);
        }
        if (changed) params.set_setting_string("style", Mui::style_to_setting(state.style));
    });
}

void shutdown(MirnPluginShutdownParams* record) {
    const Sdk::ShutdownParams params(record);
    PluginInstance* inst = instance_of(params.instance());
    if (inst == nullptr) return;
    run_guarded(*inst, "Shutdown", params, [&] { inst->state.reset(); });
    params.setInstance(nullptr);
    delete inst;
}

void draw(MirnPluginDrawParams*) {}

// On the host's playback thread: a copy of the block joins the queue (dropped when full).
void playback_data(MirnPluginPlaybackData* data) {
    Sdk::guarded_thread([&] {
        if (data == nullptr || data->instance == nullptr) return;
        std::vector<uint8_t> block;
        if (data->data != nullptr && data->length > 0) block.assign(data->data, data->data + data->length);
        instance_of(data->instance)->playback.trySend(std::move(block));
    });
}

}  // namespace
}  // namespace Mirn::McpGui

extern "C" {

MIRN_PLUGIN_EXPORT int32_t mirn_plugin_version(void) noexcept { return MIRN_PLUGIN_API_VERSION; }

MIRN_PLUGIN_EXPORT void mirn_plugin_register(const MirnPluginRegisterApi* api,
                                             MirnPluginGlobalFunctions_s* globals) noexcept {
    using namespace Mirn;
    Sdk::PluginCallbacks callbacks;
    callbacks.init = &McpGui::init;
    callbacks.shutdown = &McpGui::shutdown;
    callbacks.update = &McpGui::update;
    callbacks.draw = &McpGui::draw;
    callbacks.gui = &McpGui::gui;
    callbacks.playback_data = &McpGui::playback_data;
    Sdk::register_one_entity(api, globals, McpGui::kTarget, McpGui::kUuid, McpGui::kName, callbacks, false);
}

}  // extern "C"
