/*
 * Turns environment variables into the child's settings. The data folder and the trusted origins
 * are worked out once, in function statics, while the other readers look at the environment on
 * each call. A value that cannot be used leads to a default, zero or an empty result, so the
 * process carries on.
 */
#include "plugins/webview/child_process/environment.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"
#include "plugins/webview/ipc_message/child_environment.h"
#include "plugins/webview/ipc_message/view_data_folder.h"
#include "plugins/webview/webkit_extension/console_message.h"
#include "utils/path.h"
#include "utils/str.h"

namespace Mirn::child_process {
namespace {

std::string env_text(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// Makes `path` (the levels above it as the utilities make folders, the last one 0700 from the
// start); true when it is a folder private to this user afterwards.
bool make_private_folder(const std::string& path) {
    // For "/a/b/c" the last slash is at 4, so "/a/b" is made first; a path whose only slash leads
    // it has no parents to make.
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !create_directories(path.substr(0, slash))) return false;
    // The result is ignored because the call also fails for a folder that already exists; the stat
    // below decides.
    mkdir(path.c_str(), 0700);
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // An existing folder kept its old mode through mkdir, so the mode is set again here.
    return chmod(path.c_str(), 0700) == 0;
}

}  // namespace

const std::string& cache_directory() {
    static const std::string folder = [] {
        const std::string suffix = env_text(Webview::kDataFolderSuffixVariable);
        std::string path = view_data_folder_for(Webview::cache_home(), suffix);
        if (path.empty()) {
            std::fprintf(stderr, "No private cache folder (suffix \"%s\"): the page keeps nothing on disk\n", suffix.c_str());
        } else if (!make_private_folder(path)) {
            std::fprintf(stderr, "Could not make the cache folder %s: the page keeps nothing on disk\n", path.c_str());
            path.clear();
        } else if (Webview::hold_view_data_folder(path) < 0) {
            // Another view's process has it: two cookie stores in one file lose each other's writes.
            std::fprintf(stderr, "The cache folder %s is another web view's: the page keeps nothing on disk\n",
                         path.c_str());
            path.clear();
        }
        return path;
    }();
    return folder;
}

int32_t temp_dir_suffix() {
    const char* value = std::getenv(Webview::kDataFolderSuffixVariable);
    // Reading stops at the first character that is no digit: "3-abc" gives 3, while "abc" gives 0,
    // the same as an absent variable.
    return value != nullptr ? static_cast<int32_t>(std::strtol(value, nullptr, 10)) : 0;
}

bool clear_session_cookies_requested() {
    const char* value = std::getenv("MIRN_CEF_CLEAR_SESSION_COOKIES");
    return value != nullptr && is_valid_utf8(value);
}

bool is_kept_cookie(std::string_view name) {
    static constexpr std::array<std::string_view, 4> kKept = {"__Host-GAPS", "SMSV", "auth0-mf_compat", "auth0-mf"};
    return std::find(kKept.begin(), kKept.end(), name) != kKept.end();
}

const std::vector<std::string>& trusted_origins() {
    static const std::vector<std::string> origins = parse_origins(env_text(Webview::kTrustedOriginsVariable));
    return origins;
}

uint32_t memory_limit_mb() {
    int32_t limit = 0;
    // The sign is tested before the cast below: -1 would become 4294967295 there and pass as a
    // huge limit.
    if (!parse_i32(env_text(Webview::kMemoryLimitVariable), &limit) || limit <= 0) return Webview::kDefaultMemoryLimitMb;
    return std::max(static_cast<uint32_t>(limit), Webview::kLeastMemoryLimitMb);
}

std::string extension_folder() {
    const std::string program = Platform::executable_path();
    const size_t slash = program.rfind('/');
    if (slash == std::string::npos) return {};
    return program.substr(0, slash + 1) + Webview::kExtensionFolder;
}

bool stand_in_engine_requested() { return env_text("MIRN_WEBVIEW_ENGINE") == "stand-in"; }

std::string no_proxy_with_this_machine(std::string_view current) {
    std::string out(current);
    std::vector<std::string> listed;
    // Only the copies being compared are trimmed and lowered, so " LocalHost" counts as listed
    // while the user's text is passed on unchanged.
    for (const std::string& entry : split(out.c_str(), ',')) listed.push_back(lowercase(trim(entry.c_str()).c_str()));
    for (const char* name : {"localhost", "127.0.0.1", "::1", "[::1]"}) {
        if (std::find(listed.begin(), listed.end(), name) != listed.end()) continue;
        if (!trim(out.c_str()).empty()) out += ',';
        out += name;
    }
    return out;
}

}  // namespace Mirn::child_process
