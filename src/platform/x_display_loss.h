#pragma once
// What the station does when its X display goes away (the X server ended, a remote desktop or an
// SSH forward dropped): said and lived through, not Xlib's default, which prints to standard
// error and calls exit(1) on the thread that found the connection gone, so that nothing of the
// orderly end (the shutdown's log lines, the settings, the crash-handler server's end) runs.
//
// Xlib calls one process-wide handler on the thread whose call found the connection broken, and
// exits after it returns unless the connection has an exit handler of its own (libX11 1.7 and
// later), which only a connection made survivable here gets: the thread then returns from the
// call that failed, and every later call on that connection fails at once.
//
// The trap: libX11 (1.8.4, Debian 12) holds the connection's user lock (XLockDisplay's) from the
// I/O error on, as if the process were about to exit; the other threads that share the
// connection (the render thread's buffer swaps beside the main thread's event pump) would wait
// for it for good. The exit handler releases it.
//
// Worst case: a connection the station did not make survivable (one a library opened on its own)
// cannot be returned through; the thread that found it gone waits there for the end of the
// process, and a shutdown that needs that thread is cut short by the grace period.
//
// A program that sets no watch (the crash-handler server, whose box may outlive its display)
// still lives through the loss of the connections it made survivable; nothing is said then.
//
// Threads: watch_x_display_loss once, before any connection opens; survive_x_display_loss from
// the thread that opened the connection, before other threads use it; x_display_lost from any.

namespace Mirn::Platform {

// Called once, with the lost display's name (":0", "localhost:10.0"), on the thread whose Xlib
// call found it gone; it may log and ask for the end, and returns.
using XDisplayLost = void (*)(const char* displayName);
void watch_x_display_loss(XDisplayLost onLost);
// `display` (a Display*) is one whose loss the threads live through. Up to 8 connections; false
// when the table is full (its loss then ends as the worst case above).
bool survive_x_display_loss(void* display);
// Takes a connection out of the table once it is closed.
void forget_x_display(void* display);
// Whether a display of the station went away.
bool x_display_lost();

}  // namespace Mirn::Platform
