#include "platform/x_display_loss.h"

#include <unistd.h>

#include <atomic>

#include <X11/Xlib.h>

namespace Mirn::Platform {

namespace {
constexpr int kSurvivable = 8;
std::atomic<Display*> g_survivable[kSurvivable];
std::atomic<XDisplayLost> g_onLost{nullptr};
std::atomic<bool> g_lost{false};

bool survivable(Display* display) {
    for (const std::atomic<Display*>& slot : g_survivable) {
        if (slot.load() == display) return true;
    }
    return false;
}

// After the I/O error handler: releases the user lock that Xlib took for the exit that it no
// longer makes (x_display_loss.h), and returns into the call that failed.
void on_io_error_exit(Display* display, void*) { XUnlockDisplay(display); }

int on_io_error(Display* display) {
    if (!g_lost.exchange(true)) {
        const char* name = DisplayString(display);
        if (XDisplayLost onLost = g_onLost.load()) onLost(name != nullptr ? name : "?");
    }
    if (survivable(display)) return 0;
    // Xlib would exit once this returns: the thread waits for the orderly end instead.
    for (;;) pause();
}

std::atomic<bool> g_installed{false};

void install_handler() {
    if (!g_installed.exchange(true)) XSetIOErrorHandler(&on_io_error);
}
}  // namespace

void watch_x_display_loss(XDisplayLost onLost) {
    g_onLost.store(onLost);
    install_handler();
}

bool survive_x_display_loss(void* display) {
    if (display == nullptr) return false;
    install_handler();  // a program that watches for no loss (the crash-handler server) lives through it
    auto* connection = static_cast<Display*>(display);
    // The exit handler first: a loss in between then waits (on_io_error) instead of exiting.
    XSetIOErrorExitHandler(connection, &on_io_error_exit, nullptr);
    for (std::atomic<Display*>& slot : g_survivable) {
        Display* empty = nullptr;
        if (slot.compare_exchange_strong(empty, connection)) return true;
    }
    return false;
}

void forget_x_display(void* display) {
    for (std::atomic<Display*>& slot : g_survivable) {
        Display* expected = static_cast<Display*>(display);
        slot.compare_exchange_strong(expected, nullptr);
    }
}

bool x_display_lost() { return g_lost.load(); }

}  // namespace Mirn::Platform
