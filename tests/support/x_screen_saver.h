#pragma once
// The X server's screen saver as the keep-awake tests see it: a short timeout to set, and
// whether the saver is on now. Each call opens its own connection to `display` (":N").

#include <string>

namespace Mirn::TestUtil {

enum class ScreenSaverState { off, on, disabled, unknown };

// Sets the server's screen-saver timeout (seconds; 0 turns the saver off). False without the server.
bool set_screen_saver_timeout(const std::string& display, int seconds);

ScreenSaverState screen_saver_state(const std::string& display);

// Polls until the state is `wanted` or `seconds` have passed; returns the last state seen.
ScreenSaverState wait_for_screen_saver(const std::string& display, ScreenSaverState wanted, double seconds);

}  // namespace Mirn::TestUtil
