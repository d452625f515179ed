#include "plugins/halvo/halvo_plugin/core/host_calls.h"

#include <cstring>
#include <vector>

namespace Mirn::halvo_plugin {
namespace {

bool valid_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t n = 0;
        uint32_t cp = 0;
        if ((c >> 5) == 0x6) n = 1, cp = c & 0x1F;
        else if ((c >> 4) == 0xE) n = 2, cp = c & 0x0F;
        else if ((c >> 3) == 0x1E) n = 3, cp = c & 0x07;
        else return false;
        if (i + n >= s.size()) return false;
        for (size_t k = 1; k <= n; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

}  // namespace

void start_streamer(const Sdk::UpdateParams& update) { update.host().start_streamer()(); }
void stop_streamer(const Sdk::UpdateParams& update) { update.host().stop_streamer()(); }
bool is_streamer_running(const Sdk::UpdateParams& update) { return update.host().is_streamer_running()(); }
bool set_audio_sending_enable(const Sdk::UpdateParams& update, bool on) {
    return update.host().set_audio_sending_enable()(nullptr, on);
}

std::optional<std::string> project_path(const Sdk::UpdateParams& update) {
    auto fn = update.host().project_path();
    if (!fn) return std::nullopt;
    int32_t length = 0;
    if (!fn(nullptr, &length) || length <= 0) return std::nullopt;
    std::string text(static_cast<size_t>(length), '\0');
    if (!fn(text.data(), &length)) return std::nullopt;
    text.resize(std::strlen(text.c_str()));
    if (!valid_utf8(text)) return std::nullopt;
    return text;
}

void load_project(const Sdk::UpdateParams& update, std::string_view path) {
    std::string text(path);
    while (!text.empty() && text.back() == '\0') text.pop_back();
    update.host().load_project()(text.c_str());
}

bool input_text(const Sdk::GuiParams& gui, std::string_view label, std::string& text) {
    const MirnPluginGuiParams* record = gui.record();
    if (record->gui.input_text == nullptr) Sdk::too_old("input_text");
    std::vector<char> buffer(text.size() + 4096, '\0');
    std::memcpy(buffer.data(), text.data(), text.size());
    const std::string zlabel(label);
    const bool changed = record->gui.input_text(zlabel.c_str(), buffer.data(), static_cast<int32_t>(buffer.size()));
    buffer.back() = '\0';
    std::string edited(buffer.data());
    if (valid_utf8(edited)) text = std::move(edited);
    return changed;
}

}  // namespace Mirn::halvo_plugin
