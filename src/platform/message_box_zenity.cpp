#include "platform/message_box.h"

#include <poll.h>
#include <sys/socket.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/platform.h"
#include "platform/run_process.h"
#include "platform/x_display_loss.h"

namespace Mirn::Platform {
namespace {

// A connection of the box's to $DISPLAY whose loss (the display going while the box is up) fails
// its calls instead of ending this process (x_display_loss.h); null when there is none.
Display* open_display() {
    Display* display = XOpenDisplay(nullptr);
    if (display != nullptr) survive_x_display_loss(display);
    return display;
}
void close_display(Display* display) {
    XCloseDisplay(display);
    forget_x_display(display);
}

// zenity ends with status 1 both when the user closes the box and when it cannot reach the
// display, or loses it: the X display is tried here before and after, so the others are told
// apart.
bool x_display_reachable() {
    Display* display = open_display();
    if (display == nullptr) return false;
    close_display(display);
    return true;
}

// Whether the X server of `display` has closed its end: the display went away. Asked of a
// connection held through the box, not of a new one to $DISPLAY, which another X server may have
// taken over meanwhile (a new session on the same display number).
bool connection_ended(Display* display) {
    pollfd end{ConnectionNumber(display), POLLIN, 0};
    if (::poll(&end, 1, 0) <= 0) return false;
    if ((end.revents & (POLLHUP | POLLERR)) != 0) return true;
    char byte = 0;
    return ::recv(end.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// The box's size on the X display's screen: within it, at most kErrorBoxWidth x kErrorBoxHeight.
void box_size(int* width, int* height) {
    *width = kErrorBoxWidth;
    *height = kErrorBoxHeight;
    Display* display = open_display();
    if (display == nullptr) return;
    const int screen = DefaultScreen(display);
    *width = std::max(200, std::min(*width, DisplayWidth(display, screen) - kErrorBoxScreenMargin));
    *height = std::max(150, std::min(*height, DisplayHeight(display, screen) - kErrorBoxScreenMargin));
    close_display(display);
}

// The shown top-level window of process `pid` (by _NET_WM_PID), searched two levels deep: a
// window manager puts its frame between the root and the program's window.
Window window_of(Display* display, Window parent, Atom pidAtom, pid_t pid, int depth) {
    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, parent, &root, &up, &children, &count) == 0) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success && data != nullptr) {
            const bool ours = format == 32 && items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
            XFree(data);
            XWindowAttributes attributes{};
            if (ours && XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
                found = children[i];
        }
        if (found == 0 && depth > 1) found = window_of(display, children[i], pidAtom, pid, depth - 1);
    }
    if (children != nullptr) XFree(children);
    return found;
}

// Raises the box of process `pid`, keeps it above other windows and gives it the keyboard, once
// it is shown; gives up when `closed` is set or after 30 s.
void focus_when_shown(pid_t pid, const std::atomic<bool>& closed) {
    Display* display = open_display();
    if (display == nullptr) return;
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!closed.load() && std::chrono::steady_clock::now() < end) {
        const Window box = window_of(display, DefaultRootWindow(display), pidAtom, pid, 2);
        if (box != 0) {
            XRaiseWindow(display, box);
            XSetInputFocus(display, box, RevertToPointerRoot, CurrentTime);
            // A window manager, where there is one, is asked as well: it may own the focus.
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = box;
            event.xclient.format = 32;
            event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
            event.xclient.data.l[0] = 2;  // from a pager: taken as the user's own wish
            XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                       &event);
            event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
            event.xclient.data.l[0] = 1;  // add
            event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_ABOVE", False));
            XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                       &event);
            XSync(display, False);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    close_display(display);
}

}  // namespace

bool show_error_box(const std::string& title, const std::string& text, std::string& error,
                    const std::atomic<bool>* stop) {
    if (!desktop_session_available()) {
        error = "no desktop session to show it on (DISPLAY and WAYLAND_DISPLAY are not set)";
        return false;
    }
    const std::optional<std::string> wayland = env_var("WAYLAND_DISPLAY");
    const bool x = x_display_reachable();
    if ((!wayland || wayland->empty()) && !x) {
        error = "cannot open display " + env_var("DISPLAY").value_or("");
        return false;
    }
    if (!program_on_path("zenity")) {
        error = "zenity is not on the PATH";
        return false;
    }
    int width = kErrorBoxWidth, height = kErrorBoxHeight;
    if (x) box_size(&width, &height);
    // The text on standard input: shown as it is, however long, and no argument to misread.
    ProcessOptions options;
    options.input = text.empty() ? std::string("\n") : text;
    options.maxOutput = 1;  // zenity echoes the text when OK closes it
    options.stop = stop;
    // Held through the box: its end tells a display that went from a box that was closed.
    Display* held = x ? open_display() : nullptr;
    std::atomic<bool> closed{false};
    std::thread focus;
    if (x) options.started = [&](pid_t pid) { focus = std::thread(focus_when_shown, pid, std::cref(closed)); };
    const ProcessOutput run = run_process({"zenity", "--text-info", "--title=" + title, "--width=" + std::to_string(width),
                                           "--height=" + std::to_string(height), "--font=Monospace 10", "--ok-label=OK",
                                           "--cancel-label=Close"},
                                          options);
    closed = true;
    if (focus.joinable()) focus.join();
    // A connection whose server went is left as it is: closing it would talk to nobody.
    const bool heldEnded = held != nullptr && connection_ended(held);
    if (held != nullptr && !heldEnded) close_display(held);
    if (heldEnded) forget_x_display(held);
    if (!run.started) {
        error = run.error;
        return false;
    }
    if (run.stopped) {
        error = kErrorBoxClosedUnread;
        return false;
    }
    // 0: OK (or Return); 1: Close, Escape or the window's close button. Anything else is zenity's
    // failure (no display it could open, a signal).
    if (run.exitCode != 0 && run.exitCode != 1) {
        error = "zenity could not show the box (exit status " + std::to_string(run.exitCode) + ")";
        return false;
    }
    // A box whose X display went (a remote desktop that dropped) ends with 1 as a closed one does,
    // and nobody read it.
    if (run.exitCode == 1 && x && (heldEnded || !x_display_reachable())) {
        error = kErrorBoxClosedUnread;
        error.append(": its display ").append(env_var("DISPLAY").value_or("")).append(" went away");
        return false;
    }
    return true;
}

}  // namespace Mirn::Platform
