#pragma once
// A modal error box: on this platform the desktop's zenity, run as a child process without a
// shell and found on the PATH as the file dialog finds it. The text goes to it on its standard
// input and is shown as plain text (never as markup) in a scrolled view of a window that fits
// the screen, so a long report never pushes the buttons off it; its first line is what the
// user reads first. Return (OK) and Escape close it. Blocks the calling thread until the user
// closes the box. Any thread that may wait for a person.
//
// The trap: on an X display without a window manager nothing gives a new window the keyboard,
// so the box takes the input focus itself once it is shown.

#include <atomic>
#include <string>

namespace Mirn::Platform {

// The reason of a box that a stop closed before anybody did.
inline constexpr const char* kErrorBoxClosedUnread = "closed unread";

// The box's size at most, in pixels, and what it leaves free of the screen around it.
inline constexpr int kErrorBoxWidth = 900;
inline constexpr int kErrorBoxHeight = 640;
inline constexpr int kErrorBoxScreenMargin = 80;

// True once the user closed the box. False, without showing anything, when there is no desktop
// session or no zenity, and when zenity could not show it; `error` says which. A `stop` set by
// another thread closes the box (seen within 20 ms): false, with kErrorBoxClosedUnread. A box
// whose X display went away while it was up went unread too: false, kErrorBoxClosedUnread and
// ": its display <name> went away".
bool show_error_box(const std::string& title, const std::string& text, std::string& error,
                    const std::atomic<bool>* stop = nullptr);

}  // namespace Mirn::Platform
