#pragma once
// Keeps the operator's display from blanking while the application window exists: an operator
// watching a drive must never see the screen saver or the monitor's power saving take over.
//
// On X11 this suspends the server's screen saver (the MIT-SCREEN-SAVER extension's suspend
// request, which also holds off DPMS power saving) through a connection of its own: the server
// counts suspensions per client and drops them when that client's connection closes, so the
// hold is released on destruction and also when the process dies. Without an X display or the
// extension it does nothing and says so through active().
//
// Threads: create and destroy on one thread (the window's, the main thread). The trap: the hold
// lasts as long as the object; keep it beside the window, not in a temporary.

namespace Mirn {

class KeepDisplayAwake {
public:
    KeepDisplayAwake();
    ~KeepDisplayAwake();
    KeepDisplayAwake(const KeepDisplayAwake&) = delete;
    KeepDisplayAwake& operator=(const KeepDisplayAwake&) = delete;

    // Whether the display is held awake (the window system took the request).
    bool active() const { return display_ != nullptr; }

private:
    void* display_ = nullptr;  // the X connection that holds the suspension (Display*)
};

}  // namespace Mirn
