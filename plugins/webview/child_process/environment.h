#pragma once
// What webview_child takes from its environment, and the fixed tables of the page it shows:
//  - MIRN_CEF_TEMP_DIR_SUFFIX names the instance's private folder for the engine's cache and
//    cookies, $XDG_CACHE_HOME/mirn/mirn_cef_<suffix> (~/.cache without the variable), made
//    0700 and held by this process alone (view_data_folder.h); a suffix holding "/" (or the
//    folder not made, or held by another process) gives no folder: the page then keeps nothing
//    on disk. The same text read as a decimal integer picks the instance that cleans
//    cookies at start (suffix 0).
//  - MIRN_CEF_CLEAR_SESSION_COOKIES, present with any value that is valid UTF-8 (also empty),
//    empties the cookie store at start and at shutdown except for the four kept names; a value
//    that is not valid UTF-8 counts as absent.
//  - MIRN_WEBVIEW_TRUSTED_ORIGINS, origins ("https://host[:port]") separated by blanks or
//    commas: the pages that get the layout client and may use camera and microphone.
//  - MIRN_WEBVIEW_MEMORY_LIMIT_MB, the page's web process limit (child_environment.h).
//  - MIRN_WEBVIEW_ENGINE "stand-in" runs the colour-bar engine instead of the browser (for
//    checking the station's path without a page).
//  - no_proxy (NO_PROXY when it is absent) is the user's list of hosts reached without the proxy
//    of https_proxy and the like; the engine adds this machine's names to it.
// Computed on first use and kept; any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/webview/ipc_message/origins.h"
#include "plugins/webview/ipc_message/view_data_folder.h"

namespace Mirn::child_process {

// The folder (made on first use, its lock held for the life of the process), empty when there
// is none or another process holds it.
const std::string& cache_directory();
using Webview::view_data_folder_for;
// MIRN_CEF_TEMP_DIR_SUFFIX as the C runtime reads a decimal integer (0 when absent).
int32_t temp_dir_suffix();
bool clear_session_cookies_requested();
// Whether a cookie of this name survives the clean-up (exact, case-sensitive).
bool is_kept_cookie(std::string_view name);
const std::vector<std::string>& trusted_origins();
using Webview::is_trusted_address;
using Webview::parse_origins;
// MIRN_WEBVIEW_MEMORY_LIMIT_MB: the page's web process limit in MiB (the default when absent or
// not a positive number, at least kLeastMemoryLimitMb).
uint32_t memory_limit_mb();
// The folder of the engine's extensions beside this program (webkit_extension/console_message.h).
std::string extension_folder();
bool stand_in_engine_requested();
// `current` (a no_proxy list: names separated by commas) with localhost, 127.0.0.1 and ::1 (also
// as "[::1]", the form the proxy resolver matches) appended where it lacks them.
std::string no_proxy_with_this_machine(std::string_view current);

}  // namespace Mirn::child_process
