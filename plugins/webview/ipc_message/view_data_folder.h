#pragma once
// Where each web view keeps its page's cache and cookies: $XDG_CACHE_HOME/mirn/mirn_cef_<suffix>
// (~/.cache without the variable), the suffix being the child's MIRN_CEF_TEMP_DIR_SUFFIX. Two
// processes never share one folder (the engine's cookie store is one SQLite file that two
// writers lose cookies in): the child holds an exclusive lock on the folder's "lock" file for its
// whole life, and the plug-in gives each new view the smallest suffix that no live view of its
// own has and whose folder no other process holds. The lock is an advisory lock of the file
// (flock): it ends with its holder, however the holder ends.
// No state; any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Mirn::Webview {

// $XDG_CACHE_HOME when it is an absolute path, else $HOME/.cache; empty without either.
std::string cache_home();
// The folder of `suffix` under `cacheHome`; empty for a suffix holding '/' or without a home.
std::string view_data_folder_for(std::string_view cacheHome, std::string_view suffix);
// Takes the folder's lock (its "lock" file made 0600 when missing): the descriptor to keep open
// (close-on-exec), or -1 when another process holds it or the file cannot be made.
int hold_view_data_folder(const std::string& folder);
// Whether another process holds the folder's lock now (a folder without one is free).
bool view_data_folder_held(const std::string& folder);
// The smallest suffix from 0 that is not in `taken` and whose folder under `cacheHome` nobody
// holds (at most `limit` are tried; -1 when all of them are taken).
int32_t free_view_suffix(std::string_view cacheHome, const std::vector<int32_t>& taken, int32_t limit = 1000);

}  // namespace Mirn::Webview
