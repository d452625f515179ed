#pragma once
// Named user messages as the pages' layout client writes and reads them over its WebSocket:
// {"type": "UserMessage", "data": {"name": text, "payload": any}}. A page's message becomes the
// plug-ins' web view message (its payload as the data); a plug-in's message becomes the text every
// page gets, its data spliced in as the sending plug-in wrote it out (checked to be one JSON value,
// never parsed into a tree and written again).
// No state; any thread.

#include <optional>
#include <string>
#include <string_view>

#include "plugin_sdk/webview_user_message.h"

namespace Mirn::Webview {

// Nothing for texts that are not a named user message (position updates, box data, faults).
std::optional<Sdk::WebviewUserMessage> user_message_of_page_text(std::string_view text);
// The page's text of a plug-in's message; data that is not one JSON value goes as null.
std::string page_text_of_user_message(const Sdk::WebviewMessageRecord& message);

}  // namespace Mirn::Webview
