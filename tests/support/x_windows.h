#pragma once
// The top-level windows of an X server as a window manager or a screen grabber sees them: the
// root window's children, each with the process that says it owns it (_NET_WM_PID), its size
// and whether it is viewable (mapped, on a mapped parent). A window that goes away while it is
// read is left out. Each call opens its own connection (to `displayName`, else $DISPLAY).

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Mirn::TestUtil {

struct XTopLevelWindow {
    unsigned long id = 0;  // the X window
    pid_t pid = 0;         // 0: no _NET_WM_PID
    int32_t width = 0;
    int32_t height = 0;
    bool viewable = false;
    bool operator==(const XTopLevelWindow&) const = default;
};

// Empty when the display cannot be opened.
std::vector<XTopLevelWindow> x_top_level_windows(const std::string& displayName = "");
// The viewable ones.
std::vector<XTopLevelWindow> x_viewable_windows(const std::string& displayName = "");
// The first viewable window that process `pid` says it owns, once there is one; 0 after `seconds`.
// Input sent to a program that has not mapped its window yet goes to the root window and is lost:
// xdotool's own search by pid does not wait for it, as it lists windows that name no process (the
// root window among them) with those that name the one asked for.
unsigned long x_wait_for_window_of(pid_t pid, const std::string& displayName, double seconds);

// A top-level window of the test's own at (x, y) of the screen that names `pid` as its owner
// (_NET_WM_PID; 0 names none): a stand-in for a program's window. Unmapped until map(); gone
// with the object. valid() is false when the display cannot be opened.
class XOwnedWindow {
public:
    XOwnedWindow(const std::string& displayName, pid_t pid, int32_t x, int32_t y, int32_t width, int32_t height);
    ~XOwnedWindow();
    XOwnedWindow(const XOwnedWindow&) = delete;
    XOwnedWindow& operator=(const XOwnedWindow&) = delete;
    bool valid() const { return display_ != nullptr; }
    unsigned long id() const { return window_; }
    void map();

private:
    void* display_ = nullptr;  // Display*: Xlib's names stay out of the tests' unity batches
    unsigned long window_ = 0;
};

// Where the pointer is on the screen, and the top-level window it is over (0: the root window).
struct XPointerPlace {
    int32_t x = 0, y = 0;
    unsigned long window = 0;
};
// False when the display cannot be opened.
bool x_pointer_place(const std::string& displayName, XPointerPlace* place);

}  // namespace Mirn::TestUtil
