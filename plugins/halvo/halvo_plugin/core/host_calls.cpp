#include "plugins/halvo/halvo_plugin/core/host_calls.h"

#include <cstring>
#include <vector>

#include "plugin_sdk/utf8_text.h"

namespace Mirn::halvo_plugin {

void start_streamer(const Sdk::UpdateParams& update) { update.host().start_streamer()(); }
void stop_streamer(const Sdk::UpdateParams& update) { update.host().stop_streamer()(); }
bool is_streamer_running(const Sdk::UpdateParams& update) { return update.host().is_streamer_running()(); }
bool set_audio_sending_enable(const Sdk::UpdateParams& update, bool on) {
    return update.host().set_audio_sending_enable()(nullptr, on);
}

std::optional<std::string> project_path(const Sdk::UpdateParams& update) { return update.project_file_path(); }

void load_project(const Sdk::UpdateParams& update, std::string_view path) { update.load_project(path); }

bool input_text(const Sdk::GuiParams& gui, std::string_view label, std::string& text) {
    const MirnPluginGuiParams* record = gui.record();
    if (record->gui.input_text == nullptr) Sdk::too_old("input_text");
    std::vector<char> buffer(text.size() + 4096, '\0');
    std::memcpy(buffer.data(), text.data(), text.size());
    const std::string zlabel(label);
    const bool changed = record->gui.input_text(zlabel.c_str(), buffer.data(), static_cast<int32_t>(buffer.size()));
    buffer.back() = '\0';
    std::string edited(buffer.data());
    if (Sdk::valid_utf8(edited)) text = std::move(edited);
    return changed;
}

}  // namespace Mirn::halvo_plugin
