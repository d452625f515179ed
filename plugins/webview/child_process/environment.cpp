#include "plugins/webview/child_process/environment.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>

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
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !create_directories(path.substr(0, slash))) return false;
    mkdir(path.c_str(), 0700);
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return chmod(path.c_str(), 0700) == 0;
}

}  // namespace

std::string cache_directory_for(std::string_view cacheHome, std::string_view suffix) {
    if (suffix.find('/') != std::string_view::npos || cacheHome.empty()) return {};
    return std::string(cacheHome) + "/mirn/mirn_cef_" + std::string(suffix);
}

const std::string& cache_directory() {
    static const std::string folder = [] {
        std::string home = env_text("XDG_CACHE_HOME");
        if (home.empty() || home[0] != '/') {
            const std::string user = env_text("HOME");
            home = user.empty() ? std::string() : user + "/.cache";
        }
        std::string path = cache_directory_for(home, env_text("MIRN_CEF_TEMP_DIR_SUFFIX"));
        if (path.empty()) {
            std::fprintf(stderr, "No private cache folder (suffix \"%s\"): the page keeps nothing on disk\n",
                         env_text("MIRN_CEF_TEMP_DIR_SUFFIX").c_str());
        } else if (!make_private_folder(path)) {
            std::fprintf(stderr, "Could not make the cache folder %s: the page keeps nothing on disk\n", path.c_str());
            path.clear();
        }
        return path;
    }();
    return folder;
}

int32_t temp_dir_suffix() {
    const char* value = std::getenv("MIRN_CEF_TEMP_DIR_SUFFIX");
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
    static const std::vector<std::string> origins = parse_origins(env_text("MIRN_WEBVIEW_TRUSTED_ORIGINS"));
    return origins;
}

bool stand_in_engine_requested() { return env_text("MIRN_WEBVIEW_ENGINE") == "stand-in"; }

}  // namespace Mirn::child_process
