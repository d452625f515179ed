#pragma once
// What webview_child takes from its environment, and the fixed tables of the page it shows:
//  - MIRN_CEF_TEMP_DIR_SUFFIX names the instance's private folder for the engine's cache and
//    cookies, $XDG_CACHE_HOME/mirn/mirn_cef_<suffix> (~/.cache without the variable), made
//    0700; a suffix holding "/" (or the folder not made) gives no folder: the page then keeps
//    nothing on disk. The same text read as a decimal integer picks the instance that cleans
//    cookies at start (suffix 0).
//  - MIRN_CEF_CLEAR_SESSION_COOKIES, present with any value that is valid UTF-8 (also empty),
//    empties the cookie store at start and at shutdown except for the four kept names; a value
//    that is not valid UTF-8 counts as absent.
//  - MIRN_WEBVIEW_TRUSTED_ORIGINS, origins ("https://host[:port]") separated by blanks or
//    commas: the pages that get the layout client and may use camera and microphone.
//  - MIRN_WEBVIEW_ENGINE "stand-in" runs the colour-bar engine instead of the browser (for
//    checking the station's path without a page).
// Computed on first use and kept; any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/webview/ipc_message/origins.h"

namespace Mirn::child_process {

// The folder (made on first use), empty when there is none.
const std::string& cache_directory();
// The folder for `suffix` under `cacheHome`; empty for a suffix holding '/'. Not made.
std::string cache_directory_for(std::string_view cacheHome, std::string_view suffix);
// MIRN_CEF_TEMP_DIR_SUFFIX as the C runtime reads a decimal integer (0 when absent).
int32_t temp_dir_suffix();
bool clear_session_cookies_requested();
// Whether a cookie of this name survives the clean-up (exact, case-sensitive).
bool is_kept_cookie(std::string_view name);
const std::vector<std::string>& trusted_origins();
using Webview::is_trusted_address;
using Webview::parse_origins;
bool stand_in_engine_requested();

}  // namespace Mirn::child_process
