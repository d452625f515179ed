/*
 * Calls the host's raw function slots for a few widgets and the project folder, and opens folders
 * through the platform layer. Text goes out cut at its first NUL, since the slots take C strings.
 */
#include "plugins/halvo/halvo_plugin/player/connection_ui/host_widgets.h"

#include <vector>

#include "platform/platform.h"
#include "utils/str.h"

namespace Mirn::halvo_plugin {

namespace {

// With no NUL, find gives npos and the whole text is kept; "ab\0c" becomes "ab".
std::string z(std::string_view text) { return std::string(text.substr(0, text.find('\0'))); }

}  // namespace

void host_inactive_button(const Sdk::GuiParams& gui, std::string_view label) {
    auto fn = gui.record()->gui.inactive_button;
    if (fn == nullptr) Sdk::too_old("inactive_button");
    fn(z(label).c_str());
}

void host_same_line(const Sdk::GuiParams& gui) {
    auto fn = gui.record()->gui.same_line;
    if (fn == nullptr) Sdk::too_old("same_line");
    fn();
}

void host_tooltip_if_last_item_hovered(const Sdk::GuiParams& gui, std::string_view text) {
    auto fn = gui.record()->gui.tooltip_if_last_item_hovered;
    if (fn == nullptr) Sdk::too_old("tooltip_if_last_item_hovered");
    // Passed through "%s" so that a percent sign in the text is not read as a format.
    fn("%s", z(text).c_str());
}

std::optional<std::string> host_project_directory(const Sdk::GuiParams& gui) {
    auto fn = gui.host().project_directory();
    if (!fn) return std::nullopt;
    // Asked twice: a null buffer yields the length, then a buffer of that size is filled.
    int32_t length = 0;
    if (!fn(nullptr, &length) || length <= 0) return std::nullopt;
    std::vector<char> buffer(static_cast<size_t>(length), '\0');
    if (!fn(buffer.data(), &length)) return std::nullopt;
    // Forces an end inside the buffer for the string built next.
    buffer.back() = '\0';
    std::string folder(buffer.data());
    if (!is_valid_utf8(folder)) return std::nullopt;
    return folder;
}

std::optional<std::string> open_folder_in_file_browser(const std::string& folder) {
    std::string error;
    if (Platform::open_with_desktop(folder, &error)) return std::nullopt;
    return error;
}

}  // namespace Mirn::halvo_plugin
