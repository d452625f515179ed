#include "support/x_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace Mirn::TestUtil {
namespace {

pid_t window_pid(Display* display, Window window, Atom pidAtom) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool read = XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                                         &after, &data) == Success;
    pid_t pid = 0;
    if (read && data != nullptr && format == 32 && count == 1) pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    if (data != nullptr) XFree(data);
    return pid;
}

// A window that went away between the listing and the read (a dialog closed, another test's
// program on the same display ended) raises an X error; the default handler would end the test
// process. Held while the windows are read; the display is synced before the handler goes back.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

std::vector<XTopLevelWindow> x_top_level_windows(const std::string& displayName) {
    std::vector<XTopLevelWindow> out;
    Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (display == nullptr) return out;
    const XErrorHandler previous = XSetErrorHandler(ignore_x_error);
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display, children[i], &attributes)) continue;  // gone
            out.push_back(XTopLevelWindow{children[i], window_pid(display, children[i], pidAtom), attributes.width,
                                          attributes.height, attributes.map_state == IsViewable});
        }
        if (children != nullptr) XFree(children);
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return out;
}

std::vector<XTopLevelWindow> x_viewable_windows(const std::string& displayName) {
    std::vector<XTopLevelWindow> out = x_top_level_windows(displayName);
    std::erase_if(out, [](const XTopLevelWindow& w) { return !w.viewable; });
    return out;
}

}  // namespace Mirn::TestUtil
