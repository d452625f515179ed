#include "plugins/halvo/halvo_plugin/plugin/plugin_state.h"

#include <memory>

#include "plugin_sdk/guard.h"
#include "plugin_sdk/params.h"

namespace Mirn::halvo_plugin {
namespace {

PluginState* state_of(void* instance) { return static_cast<PluginState*>(instance); }

// Runs the role operation under the guard; a fault marks the instance as crashed.
template <typename Params, typename Body>
void run_guarded(PluginState& state, const char* phase, const Params& params, Body&& body) {
    bool finished = false;
    Sdk::guarded(state.name.c_str(), phase, params, [&] {
        body();
        finished = true;
    });
    if (!finished) state.hasCrashed = true;
}

}  // namespace

bool BlockQueue::trySend(std::vector<uint8_t> block) {
    std::lock_guard lock(mutex_);
    if (blocks_.size() >= capacity_) return false;
    blocks_.push_back(std::move(block));
    return true;
}

size_t BlockQueue::size() const {
    std::lock_guard lock(mutex_);
    return blocks_.size();
}

void init(MirnPluginInitParams* record) {
    const Sdk::InitParams params(record);
    auto state = std::make_unique<PluginState>();
    run_guarded(*state, "Init", params, [&] {
        if (params.get_application_type() == 0) {
            state->role.emplace<Player>(params);
        } else {
            state->role.emplace<Streamer>(Streamer::Options{});
        }
    });
    if (state->hasCrashed) state->role.emplace<std::monostate>();
    params.setInstance(state.release());
}

void update(MirnPluginUpdateParams* record) {
    const Sdk::UpdateParams params(record);
    PluginState* state = state_of(params.instance());
    if (state == nullptr || state->hasCrashed || std::holds_alternative<std::monostate>(state->role)) return;
    run_guarded(*state, "Update", params, [&] {
        if (auto* player = std::get_if<Player>(&state->role)) player->update(params);
        if (auto* streamer = std::get_if<Streamer>(&state->role)) streamer->update(params);
    });
}

void draw(MirnPluginDrawParams* record) {
    const Sdk::DrawParams params(record);
    PluginState* state = state_of(params.instance());
    if (state == nullptr || state->hasCrashed) return;
    auto* player = std::get_if<Player>(&state->role);
    if (player == nullptr) return;
    run_guarded(*state, "Draw", params, [&] { player->paintFrame(params); });
}

void gui(MirnPluginGuiParams* record) {
    const Sdk::GuiParams params(record);
    PluginState* state = state_of(params.instance());
    if (state == nullptr || state->hasCrashed || std::holds_alternative<std::monostate>(state->role)) return;
    run_guarded(*state, "Gui", params, [&] {
        if (auto* player = std::get_if<Player>(&state->role)) player->drawConnectionUi(params);
        if (auto* streamer = std::get_if<Streamer>(&state->role)) streamer->gui(params);
    });
}

void shutdown(MirnPluginShutdownParams* record) {
    const Sdk::ShutdownParams params(record);
    std::unique_ptr<PluginState> state(state_of(params.instance()));
    params.setInstance(nullptr);
    if (!state) return;
    auto role = std::move(state->role);
    state->role.emplace<std::monostate>();
    run_guarded(*state, "Shutdown", params, [&] {
        if (auto* player = std::get_if<Player>(&role)) player->shutdown();
        if (auto* streamer = std::get_if<Streamer>(&role)) streamer->shutdown();
    });
}

void playback_data(MirnPluginPlaybackData* data) {
    if (data == nullptr) return;
    PluginState* state = state_of(data->instance);
    if (state == nullptr) return;
    std::vector<uint8_t> block;
    if (data->data != nullptr && data->length > 0) block.assign(data->data, data->data + data->length);
    state->inbound.trySend(std::move(block));
}

}  // namespace Mirn::halvo_plugin
