#pragma once
// The update and gui record's streamer, project and text-input functions as the Halvo plug-in
// calls them. A slot the host lacks stops the call with the SDK's "too old" panic, except
// project_path, which then answers nothing. Threads: the callback's.

#include <optional>
#include <string>
#include <string_view>

#include "plugin_sdk/params.h"

namespace Mirn::halvo_plugin {

void start_streamer(const Sdk::UpdateParams& update);
void stop_streamer(const Sdk::UpdateParams& update);
bool is_streamer_running(const Sdk::UpdateParams& update);
bool set_audio_sending_enable(const Sdk::UpdateParams& update, bool on);
// The folder of the open project; nothing when none is open, the host lacks the function or the
// text is not UTF-8.
std::optional<std::string> project_path(const Sdk::UpdateParams& update);
void load_project(const Sdk::UpdateParams& update, std::string_view path);
// A one-line text input on `text`: true when the host reports a change (the edited text, when
// valid UTF-8, replaces `text`).
bool input_text(const Sdk::GuiParams& gui, std::string_view label, std::string& text);

}  // namespace Mirn::halvo_plugin
