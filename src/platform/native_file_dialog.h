#pragma once
// The system's own file dialog: on this platform the desktop's zenity, run as a child process
// whose chosen path is read from its output. The program hands it the caller's file names as
// separate arguments (never through a shell), so names with spaces, quotes or ';' pass whole.
//
// open_native_file_dialog blocks until the user decides: call it on the main thread (its event
// pump waits meanwhile), never on the render thread.

#include <string>
#include <vector>

namespace Mirn::Platform {

enum class NativeFileDialogKind { open, save, pickFolder };
enum class NativeFileDialogStatus { chosen, cancelled, error };

struct NativeFileDialogResult {
    NativeFileDialogStatus status = NativeFileDialogStatus::error;
    std::string path;  // the chosen path; empty unless chosen
};

// A desktop to show the dialog on (DISPLAY or WAYLAND_DISPLAY) and zenity on the PATH.
bool native_file_dialog_available();

// The dialog's command line: `filter` is extensions without dots separated by commas ("png,jpg";
// empty: every file), `defaultPath` the folder or file it starts at (empty: zenity's choice).
std::vector<std::string> native_file_dialog_command(NativeFileDialogKind kind, const std::string& filter,
                                                    const std::string& defaultPath);

// A dialog ended by end_native_file_dialogs() gives `cancelled`: nothing was chosen.
NativeFileDialogResult open_native_file_dialog(NativeFileDialogKind kind, const std::string& filter,
                                               const std::string& defaultPath);

// The station is ending (a signal, a quit): the dialog open now has its process ended (with what
// it started) within 20 ms, and one opened from now on ends at once, so the main thread that
// waits for it is free for the orderly shutdown. A dialog left up would hold the shutdown until
// its grace period cut it short, and a name chosen in it would save nothing. Any thread.
void end_native_file_dialogs();

}  // namespace Mirn::Platform
