#include "utils/window_utils.h"

#include <sys/wait.h>

#include <utility>

#include "platform/platform.h"
#include "utils/log.h"
#include "utils/str.h"

namespace Mirn {

void check_windows_version() { MIRN_LOG_INFO("Operating system: %s", Platform::os_version().c_str()); }

std::string system_error_message(uint32_t code) {
    return trim(Platform::system_error_message(static_cast<int>(code)).c_str());
}

void attach_parent_console() {}

void shell_open(const std::string& path_or_url, std::function<void(const std::string& failure)> onFailure) {
    std::string error;
    auto ended = [path_or_url, onFailure](int status) {
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
        const std::string how = WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                                                  : "signal " + std::to_string(WTERMSIG(status));
        // 3: xdg-open found no way on this desktop (no desktop, no handler for folders).
        const std::string failure = "Could not open " + path_or_url + ": the desktop's opener (xdg-open) ended with " +
                                    how + (WIFEXITED(status) && WEXITSTATUS(status) == 3 ? " (no method available)" : "");
        MIRN_LOG_WARN("%s", failure.c_str());
        if (onFailure) onFailure(failure);
    };
    if (!Platform::open_with_desktop(path_or_url, &error, std::move(ended))) {
        MIRN_LOG_WARN("Could not open %s: %s", path_or_url.c_str(), error.c_str());
        if (onFailure) onFailure("Could not open " + path_or_url + ": " + error);
    }
}

void message_box(const char* caption, const char* text) {
    MIRN_LOG_WARN("%s: %s", caption ? caption : "", text ? text : "");
}

}  // namespace Mirn

void open_website_with_browser(const std::string& url) {
    // xdg-open hands the whole URL, fragment included, to the default browser; the browser
    // lookup of the original platform is not needed.
    Mirn::shell_open(url);
}
