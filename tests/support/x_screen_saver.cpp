/*
 * Works on the X server's built-in screen saver: one function sets its timeout, one reads its
 * state through the screen saver extension, and the last repeats that read until the wanted state
 * shows or time runs out.
 */
#include "support/x_screen_saver.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <chrono>
#include <thread>

namespace Mirn::TestUtil {

bool set_screen_saver_timeout(const std::string& display, int seconds) {
    Display* d = XOpenDisplay(display.c_str());
    if (d == nullptr) return false;
    // Sets all the saver's parameters, not just the timeout.
    XSetScreenSaver(d, seconds, 0, DontPreferBlanking, AllowExposures);
    // Waits until the server has processed the request, so the new timeout holds on return.
    XSync(d, False);
    XCloseDisplay(d);
    return true;
}

ScreenSaverState screen_saver_state(const std::string& display) {
    Display* d = XOpenDisplay(display.c_str());
    if (d == nullptr) return ScreenSaverState::unknown;
    ScreenSaverState state = ScreenSaverState::unknown;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    // A failed query leaves `unknown`.
    if (info != nullptr && XScreenSaverQueryInfo(d, DefaultRootWindow(d), info)) {
        if (info->state == ScreenSaverOn) state = ScreenSaverState::on;
        else if (info->state == ScreenSaverOff) state = ScreenSaverState::off;
        else if (info->state == ScreenSaverDisabled) state = ScreenSaverState::disabled;
    }
    if (info != nullptr) XFree(info);
    XCloseDisplay(d);
    return state;
}

ScreenSaverState wait_for_screen_saver(const std::string& display, ScreenSaverState wanted, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    ScreenSaverState state = screen_saver_state(display);
    // With `seconds` at 0 the state is still read once, before the loop.
    while (state != wanted && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        state = screen_saver_state(display);
    }
    return state;
}

}  // namespace Mirn::TestUtil
