/*
 * Lists the root window's children with their owner, size and map state; the viewable list and the
 * wait for a process's window are both built on that listing. The test's own window writes its
 * _NET_WM_PID in the form the listing reads back, so it is found like a program's window. The
 * functions close their connection before they return, while XOwnedWindow keeps its connection
 * open, because the window lasts only as long as that does.
 */
#include "support/x_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <thread>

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
    // Xlib returns format-32 items as unsigned longs, 8 bytes each on 64-bit Linux, so the value
    // is read through that type and then narrowed. A window without the property gives a count of
    // 0, and the pid stays 0.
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
    // Xlib has one error handler for the whole process, not one for each display, so the previous
    // one is kept to be put back.
    const XErrorHandler previous = XSetErrorHandler(ignore_x_error);
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // The children come in stacking order, bottom-most first, and the result keeps that order.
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

XOwnedWindow::XOwnedWindow(const std::string& displayName, pid_t pid, int32_t x, int32_t y, int32_t width,
                           int32_t height) {
    Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (display == nullptr) return;
    // Stays null when the display cannot be opened, which is what valid(), map() and the
    // destructor test.
    display_ = display;
    window_ = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, static_cast<unsigned int>(width),
                                  static_cast<unsigned int>(height), 0, 0, 0);
    if (pid > 0) {
        // A format-32 property is passed as an array of longs, so the pid is widened first: a
        // pointer to the 4-byte pid_t would have Xlib read past it.
        const unsigned long owner = static_cast<unsigned long>(pid);
        XChangeProperty(display, window_, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&owner), 1);
    }
    // Once this returns the server has the window and its pid, so a listing over another
    // connection finds them.
    XSync(display, False);
}

XOwnedWindow::~XOwnedWindow() {
    if (display_ == nullptr) return;
    XCloseDisplay(static_cast<Display*>(display_));  // the window goes with its connection
}

void XOwnedWindow::map() {
    if (display_ == nullptr) return;
    XMapWindow(static_cast<Display*>(display_), window_);
    XSync(static_cast<Display*>(display_), False);
}

// `place` is written only on success; on false it keeps what the caller had in it.
bool x_pointer_place(const std::string& displayName, XPointerPlace* place) {
    Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (display == nullptr) return false;
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y, &mask);
    XCloseDisplay(display);
    *place = XPointerPlace{rootX, rootY, child};
    return true;
}

// Looks before it checks the clock, so `seconds` of 0 still gives one look. A `pid` of 0 would
// match a viewable window that names no owner.
unsigned long x_wait_for_window_of(pid_t pid, const std::string& displayName, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (true) {
        for (const XTopLevelWindow& window : x_viewable_windows(displayName)) {
            if (window.pid == pid) return window.id;
        }
        if (std::chrono::steady_clock::now() >= end) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace Mirn::TestUtil
