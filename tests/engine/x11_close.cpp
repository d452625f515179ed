#include "x11_close.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <vector>

namespace Mirn::TestUtil {
namespace {

bool window_pid_is(Display* display, Window window, Atom pidAtom, pid_t pid) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool read = XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                                         &after, &data) == Success;
    bool match = false;
    if (read && data != nullptr && format == 32 && count == 1) {
        match = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
    }
    if (data != nullptr) XFree(data);
    return match;
}

bool lists_delete_protocol(Display* display, Window window, Atom deleteAtom) {
    Atom* protocols = nullptr;
    int count = 0;
    if (!XGetWMProtocols(display, window, &protocols, &count)) return false;
    bool found = false;
    for (int i = 0; i < count; ++i) found = found || protocols[i] == deleteAtom;
    XFree(protocols);
    return found;
}

}  // namespace

int request_close_of_process_windows(pid_t pid) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 0;
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    const Atom protocolsAtom = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteAtom = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    int sent = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            const Window w = children[i];
            if (!window_pid_is(display, w, pidAtom, pid) || !lists_delete_protocol(display, w, deleteAtom)) continue;
            XEvent event = {};
            event.xclient.type = ClientMessage;
            event.xclient.window = w;
            event.xclient.message_type = protocolsAtom;
            event.xclient.format = 32;
            event.xclient.data.l[0] = static_cast<long>(deleteAtom);
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent(display, w, False, NoEventMask, &event);
            ++sent;
        }
        if (children != nullptr) XFree(children);
    }
    XFlush(display);
    XCloseDisplay(display);
    return sent;
}

}  // namespace Mirn::TestUtil
