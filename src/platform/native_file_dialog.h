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

NativeFileDialogResult open_native_file_dialog(NativeFileDialogKind kind, const std::string& filter,
                                               const std::string& defaultPath);

}  // namespace Mirn::Platform
