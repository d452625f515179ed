#pragma once
// The top-level X windows of a process, driven as a window manager or a screen grabber would:
// asked to close with a WM_PROTOCOLS client message carrying WM_DELETE_WINDOW (the window must
// list that protocol), or read back pixel by pixel from the X server.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Mirn::TestUtil {

// Windows are found by their _NET_WM_PID property on the display of $DISPLAY. Returns how many
// windows were sent the message (0: none found yet, or no display).
int request_close_of_process_windows(pid_t pid);

// What the X server shows of a window: rows top first, 3 bytes (r, g, b) per pixel.
struct WindowPixels {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int32_t x, int32_t y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

// The pixels whose colour lies more than 12 levels off a grey of `background` (0 to 1) in any
// channel: how much of a window a scene drew over its background.
int32_t pixels_off_background(const WindowPixels& image, float background);

// The largest viewable top-level window of the process (found as above, on `displayName` when
// given); false when there is none yet or it cannot be read.
bool grab_process_window(pid_t pid, WindowPixels& out, const std::string& displayName = "");

}  // namespace Mirn::TestUtil
