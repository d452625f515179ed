#pragma once
// Desktop services the application core and the user interface need: the start-up check of
// the operating system, the text of a system error code, the parent's console, opening URLs
// and folders, and warnings for the user. On this platform a message box is a log line (the
// program may run without a display) and the desktop only ever opens http(s) URLs and
// existing folders: nothing here runs a file. Any thread.

#include <cstdint>
#include <functional>
#include <string>

namespace Mirn {

// Logs the operating system the program runs on; start-up goes on whatever it is.
void check_windows_version();
// The system's text for an error code (an errno value here), without surrounding blanks.
std::string system_error_message(uint32_t code);
// Standard streams already belong to the terminal that started the program here: no-op.
void attach_parent_console();
// Opens a http(s) URL in the browser or an existing folder in the file browser; anything else
// is refused with a warning in the log. A handler that ends with a failure ("xdg-open" exits 3
// where the desktop has no way to open it) is logged as a warning too. `onFailure`, when given,
// gets the same text ("Could not open ...: ..."), at once for a refusal, else from the reaper's
// thread when the handler ended.
void shell_open(const std::string& path_or_url, std::function<void(const std::string& failure)> onFailure = {});
// A warning for fatal start-up conditions, written to the log at warning level.
void message_box(const char* caption, const char* text);

}  // namespace Mirn

// Opens a documentation URL in the user's default browser with its fragment intact.
void open_website_with_browser(const std::string& url);
