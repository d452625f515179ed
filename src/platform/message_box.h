#pragma once
// A modal error box with one OK button: on this platform the desktop's zenity, run as a child
// process without a shell (the text and title are whole arguments, shown as plain text, never as
// markup), found on the PATH as the file dialog finds it. Blocks the calling thread until the
// user closes the box. Any thread that may wait for a person.

#include <string>

namespace Mirn::Platform {

// True once the user closed the box. False, without showing anything, when there is no desktop
// session or no zenity, and when zenity could not show it; `error` says which.
bool show_error_box(const std::string& title, const std::string& text, std::string& error);

}  // namespace Mirn::Platform
