#pragma once
// The top-level windows of an X server as a window manager or a screen grabber sees them: the
// root window's children, each with the process that says it owns it (_NET_WM_PID), its size
// and whether it is viewable (mapped, on a mapped parent). A window that goes away while it is
// read is left out. Each call opens its own connection (to `displayName`, else $DISPLAY).

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Mirn::TestUtil {

struct XTopLevelWindow {
    unsigned long id = 0;  // the X window
    pid_t pid = 0;         // 0: no _NET_WM_PID
    int32_t width = 0;
    int32_t height = 0;
    bool viewable = false;
    bool operator==(const XTopLevelWindow&) const = default;
};

// Empty when the display cannot be opened.
std::vector<XTopLevelWindow> x_top_level_windows(const std::string& displayName = "");
// The viewable ones.
std::vector<XTopLevelWindow> x_viewable_windows(const std::string& displayName = "");

}  // namespace Mirn::TestUtil
