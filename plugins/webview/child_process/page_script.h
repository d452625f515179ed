#pragma once
// The layout client script that trusted pages get: the class MirnLayoutClient (registered video
// elements, their rectangles and attributes sent as position updates over the WebSocket with
// the sub-protocol "mirn_layout" to localhost on the page-script port, named user messages both
// ways, the host's video list) and window.mirn_version. The text holds "%LS_PORT%" and
// "%MIRN_VERSION%"; filling replaces each from left to right without searching the inserted text
// again. The version goes into a JavaScript string literal, escaped so that its value is the
// text unchanged. No state but the filled text; any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace Mirn::Webview {

// The script with its placeholders.
std::string_view layout_client_template();
std::string fill_page_script(std::string_view text, std::string_view port, std::string_view version);
// `text` as the content of a double-quoted JavaScript string, escaped as a JSON string is
// (quotes, backslashes and control characters).
std::string js_string_content(std::string_view text);

}  // namespace Mirn::Webview

namespace Mirn::child_process {

// The filled script for this process's page-script port and version (set once by the entry).
void set_page_script_inputs(uint16_t port, const std::string& version);
const std::string& page_script();

}  // namespace Mirn::child_process
