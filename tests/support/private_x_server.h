#pragma once
// An X server of the test's own (Xvfb on a free display number), for tests that change
// server-wide state (the screen-saver timeout) which would disturb other tests sharing the
// display of the test command. Started in the constructor, ended (SIGTERM, then waited for) in
// the destructor. display() is empty when Xvfb could not be started; tests skip then.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/process_handle.h"

namespace Mirn::TestUtil {

class PrivateXServer {
public:
    // Without `autoRepeat` the server repeats no key that is held (Xvfb -r). It repeats a
    // synthetic key (xdotool's) as it does a real one once it is held for 660 ms, and an xdotool
    // that waits that long for a core between a key's press and its release types the key again
    // and again.
    explicit PrivateXServer(const std::string& screen = "320x240x24", bool autoRepeat = true);
    // Repeating a held key after `delayMs`, then every `intervalMs` (Xvfb -ardelay, -arinterval).
    PrivateXServer(const std::string& screen, int32_t delayMs, int32_t intervalMs);
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // ":N", the value for DISPLAY or XOpenDisplay; empty when the server did not start.
    const std::string& display() const { return display_; }

private:
    void start(const std::string& screen, const std::vector<std::string>& options);
    pid_t pid_ = -1;
    ProcessHandle handle_;  // signals reach this server or none
    std::string display_;
};

// With xdotool on `display`: the first window titled exactly `title` that appears within
// `seconds` (its id; empty when none), and a person's answer to a dialog: Return on the focused
// window, pressed again while the window stays (a dialog can be on screen before it takes keys).
// True once no window of that title is left.
std::string wait_for_window(const std::string& display, const std::string& title, double seconds);
bool press_return_until_closed(const std::string& display, const std::string& title, double seconds);

}  // namespace Mirn::TestUtil
