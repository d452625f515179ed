/*
 * Builds the path of a view's cache folder and uses flock on a file inside it to tell whether the
 * folder is in use. free_view_suffix only probes, so a suffix is not reserved until
 * hold_view_data_folder succeeds on its folder.
 */
#include "plugins/webview/ipc_message/view_data_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace Mirn::Webview {
namespace {

constexpr const char* kLockFile = "/lock";

}  // namespace

std::string cache_home() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg != nullptr && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    return home != nullptr && home[0] != '\0' ? std::string(home) + "/.cache" : std::string();
}

std::string view_data_folder_for(std::string_view cacheHome, std::string_view suffix) {
    if (suffix.find('/') != std::string_view::npos || cacheHome.empty()) return {};
    return std::string(cacheHome) + "/mirn/mirn_cef_" + std::string(suffix);
}

int hold_view_data_folder(const std::string& folder) {
    const std::string path = folder + kLockFile;
    // O_CREAT makes the file but not its folder, which must exist already. O_NOFOLLOW makes the
    // open fail when the lock file is a symbolic link.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool view_data_folder_held(const std::string& folder) {
    const std::string path = folder + kLockFile;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;  // never held (or not readable to us: then not ours to share either)
    // The lock belongs to the open file description, so a hold by this same process also counts as
    // held. Other flock errors do not.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);  // a lock taken here for the test ends with the descriptor
    return held;
}

int32_t free_view_suffix(std::string_view cacheHome, const std::vector<int32_t>& taken, int32_t limit) {
    for (int32_t n = 0; n < limit; ++n) {
        if (std::find(taken.begin(), taken.end(), n) != taken.end()) continue;
        const std::string folder = view_data_folder_for(cacheHome, std::to_string(n));
        // Without a cache home the path is empty and no lock is probed: taken {0, 1} then gives 2.
        if (folder.empty() || !view_data_folder_held(folder)) return n;
    }
    return -1;
}

}  // namespace Mirn::Webview
