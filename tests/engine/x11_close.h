#pragma once
// Asks the top-level X windows of a process to close as a window manager's close button does:
// a WM_PROTOCOLS client message carrying WM_DELETE_WINDOW (the window must list that protocol).

#include <sys/types.h>

namespace Mirn::TestUtil {

// Windows are found by their _NET_WM_PID property on the display of $DISPLAY. Returns how many
// windows were sent the message (0: none found yet, or no display).
int request_close_of_process_windows(pid_t pid);

}  // namespace Mirn::TestUtil
