/*
 * Asks the X server for the root window's size and the monitors in one short connection. The
 * screen's area is filled in first, so it is there even when RandR is missing or too old and the
 * monitor list stays empty.
 */
#include "platform/desktop_monitors.h"

#include "platform/x_display_loss.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace Mirn::Platform {

DesktopLayout desktop_layout() {
    DesktopLayout layout;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return layout;
    survive_x_display_loss(display);  // a display that goes meanwhile gives no monitors
    const int screen = DefaultScreen(display);
    layout.screen = {0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // The monitor list arrived with RandR 1.5.
    if (XRRQueryExtension(display, &eventBase, &errorBase) && XRRQueryVersion(display, &major, &minor) &&
        (major > 1 || (major == 1 && minor >= 5))) {
        int count = 0;
        // True asks for active monitors only. A failed request returns null and no positive count,
        // so the loop is skipped.
        XRRMonitorInfo* monitors = XRRGetMonitors(display, RootWindow(display, screen), True, &count);
        for (int i = 0; i < count; ++i) {
            const XRRMonitorInfo& m = monitors[i];
            const DesktopArea area{m.x, m.y, m.width, m.height};
            // The primary goes to the front: A, B (primary), C becomes B, A, C.
            if (m.primary) layout.monitors.insert(layout.monitors.begin(), area);
            else layout.monitors.push_back(area);
        }
        if (monitors != nullptr) XRRFreeMonitors(monitors);
    }
    XCloseDisplay(display);
    forget_x_display(display);
    return layout;
}

}  // namespace Mirn::Platform
