#include "utils/window_utils.h"

#include "platform/platform.h"
#include "utils/log.h"
#include "utils/str.h"

namespace Mirn {

void check_windows_version() { MIRN_LOG_INFO("Operating system: %s", Platform::os_version().c_str()); }

std::string system_error_message(uint32_t code) {
    return trim(Platform::system_error_message(static_cast<int>(code)).c_str());
}

void attach_parent_console() {}

void shell_open(const std::string& path_or_url) {
    std::string error;
    if (!Platform::open_with_desktop(path_or_url, &error)) {
        MIRN_LOG_WARN("Could not open %s: %s", path_or_url.c_str(), error.c_str());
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
