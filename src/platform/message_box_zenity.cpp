#include "platform/message_box.h"

#include <X11/Xlib.h>

#include "platform/platform.h"
#include "platform/run_process.h"

namespace Mirn::Platform {
namespace {

// zenity ends with status 1 both when the user closes the box and when it cannot reach the
// display: an X display is tried here first, so the second is told apart.
bool x_display_reachable() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    XCloseDisplay(display);
    return true;
}

}  // namespace

bool show_error_box(const std::string& title, const std::string& text, std::string& error) {
    if (!desktop_session_available()) {
        error = "no desktop session to show it on (DISPLAY and WAYLAND_DISPLAY are not set)";
        return false;
    }
    const std::optional<std::string> wayland = env_var("WAYLAND_DISPLAY");
    if ((!wayland || wayland->empty()) && !x_display_reachable()) {
        error = "cannot open display " + env_var("DISPLAY").value_or("");
        return false;
    }
    if (!program_on_path("zenity")) {
        error = "zenity is not on the PATH";
        return false;
    }
    // Joined to their options, a text or title that starts with '-' is never read as an option.
    const ProcessOutput run = run_process({"zenity", "--error", "--no-markup", "--title=" + title, "--text=" + text});
    if (!run.started) {
        error = run.error;
        return false;
    }
    // 0: OK; 1: closed by the window's close button or Escape. Anything else is zenity's failure
    // (no display it could open, a signal).
    if (run.exitCode != 0 && run.exitCode != 1) {
        error = "zenity could not show the box (exit status " + std::to_string(run.exitCode) + ")";
        return false;
    }
    return true;
}

}  // namespace Mirn::Platform
