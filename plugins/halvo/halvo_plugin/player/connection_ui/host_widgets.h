#pragma once
// The host widgets of the gui record the connection panel uses besides the SDK's typed ones and
// the text input (core/host_calls.h): an inactive button, "same line", a tooltip of the last
// widget, and the open project's folder. A missing widget slot stops the call with the SDK's "too old" panic;
// a missing folder slot answers no folder.
//
// Threads: the gui callback's.

#include <optional>
#include <string>
#include <string_view>

#include "plugin_sdk/params.h"

namespace Mirn::halvo_plugin {

void host_inactive_button(const Sdk::GuiParams& gui, std::string_view label);
void host_same_line(const Sdk::GuiParams& gui);
void host_tooltip_if_last_item_hovered(const Sdk::GuiParams& gui, std::string_view text);
// The folder of the open project; none without a project, a slot or a UTF-8 answer.
std::optional<std::string> host_project_directory(const Sdk::GuiParams& gui);

// Opens a folder in the desktop's file browser; the failure's text when it could not.
std::optional<std::string> open_folder_in_file_browser(const std::string& folder);

}  // namespace Mirn::halvo_plugin
