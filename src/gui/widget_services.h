#pragma once
// Mirn::WidgetServices: the little the widget set needs from the running program, handed to the
// widgets that open documentation pages or file dialogs instead of the whole engine, so the
// widget set stays a leaf below every panel that draws with it. The engine owns one record for
// its lifetime (Engine::widgetServices()); a dialog keeps a reference to it while it is open.
//
// Render thread only, like the widgets (runOnMainThread: any thread). Every field may be empty:
// no documentation folder, no project folder, no remembered dialog folder, no window (help
// markers then ignore Alt + click), no main thread (file dialogs then stay in the program's own
// interface), neither full screen nor remote control.

#include <functional>
#include <string>

namespace Mirn {

class Window;

struct WidgetServices {
    // The program's documentation folder, absolute, ending with '/'.
    std::function<std::string()> docsDirectory;
    // The folder of the open project; empty for an unsaved project.
    std::function<std::string()> projectDirectory;
    // The setting last_file_path: the folder of the last file dialog choice, read when a dialog
    // starts without a start path and written on every choice.
    std::function<std::string&()> lastFilePath;
    // The program's window, whose keys help markers read.
    std::function<Window&()> window;
    // Queues a call to the main thread, where the system file dialog runs; false (nothing
    // queued) when no main thread serves a window.
    std::function<bool(std::function<void()>)> runOnMainThread;
    // The window is in exclusive full-screen mode: a system dialog would not be seen.
    std::function<bool()> exclusiveFullscreen;
    // A remote configurator client drives the interface: a system dialog would open on this
    // machine's desktop, out of the client's reach.
    std::function<bool()> remoteInterface;
};

}  // namespace Mirn
