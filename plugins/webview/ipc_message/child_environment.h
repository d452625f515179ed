#pragma once
// What the web-view plug-in gives webview_child in its environment besides the command line:
// the view's data folder suffix (view_data_folder.h), the trusted origins of the layout client
// (origins.h's list text) and the memory limit of the page's web process, in MiB (a decimal
// number; the engine ends a web process that grows past it, and the child reloads the page).
// Names and defaults only; any thread.

#include <cstdint>

namespace Mirn::Webview {

inline constexpr const char* kDataFolderSuffixVariable = "MIRN_CEF_TEMP_DIR_SUFFIX";
inline constexpr const char* kTrustedOriginsVariable = "MIRN_WEBVIEW_TRUSTED_ORIGINS";
inline constexpr const char* kMemoryLimitVariable = "MIRN_WEBVIEW_MEMORY_LIMIT_MB";
// A page's web process may grow this far (a heavy page needs some hundreds of MiB).
inline constexpr uint32_t kDefaultMemoryLimitMb = 2048;
// Below this no page loads at all: a smaller limit is raised to it.
inline constexpr uint32_t kLeastMemoryLimitMb = 128;

}  // namespace Mirn::Webview
