#include "platform/keep_display_awake.h"

#include "platform/x_display_loss.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace Mirn {

KeepDisplayAwake::KeepDisplayAwake() {
    Display* display = XOpenDisplay(nullptr);  // $DISPLAY, the one the window opens on
    if (display == nullptr) return;
    // A display that goes while it is held: the requests of the end fail at once.
    Platform::survive_x_display_loss(display);
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // Suspend arrived with version 1.1 of the extension.
    if (!XScreenSaverQueryExtension(display, &eventBase, &errorBase) ||
        !XScreenSaverQueryVersion(display, &major, &minor) || major < 1 || (major == 1 && minor < 1)) {
        XCloseDisplay(display);
        Platform::forget_x_display(display);
        return;
    }
    XScreenSaverSuspend(display, True);
    XSync(display, False);  // in effect before the constructor returns
    display_ = display;
}

KeepDisplayAwake::~KeepDisplayAwake() {
    if (display_ == nullptr) return;
    auto* display = static_cast<Display*>(display_);
    XScreenSaverSuspend(display, False);
    XCloseDisplay(display);  // flushes the request; closing alone would release the hold too
    Platform::forget_x_display(display);
}

}  // namespace Mirn
