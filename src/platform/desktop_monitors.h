#pragma once
// The desktop's monitors as areas of the window system's screen, for desktop capture: a monitor
// number picks the area to capture. On X11 the areas come from RandR (its monitor list), in root
// window coordinates, primary monitor first and then in the server's order, the order in which
// the window toolkit numbers monitors too.
// Any thread: each call opens and closes its own connection to $DISPLAY. Does not log.

#include <cstdint>
#include <vector>

namespace Mirn::Platform {

struct DesktopArea {
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const DesktopArea&) const = default;
};

struct DesktopLayout {
    DesktopArea screen;                 // the whole screen (the root window); empty without a display
    std::vector<DesktopArea> monitors;  // empty without a display or RandR
};

DesktopLayout desktop_layout();

}  // namespace Mirn::Platform
