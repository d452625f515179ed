#pragma once
// Two rules of the GUI frame, kept apart from the drawing so that they can be checked alone:
// the sizes the GUI lays its windows out in (the window's, or on a dome the operator's monitor
// only), and the cursor's auto-hide while the GUI is hidden.

#include <cstdint>
#include <vector>

#include "math/vec.h"
#include "window/window.h"

namespace Mirn {

namespace Config {
struct MirnSettingsWindow;
}

// The sizes a GUI frame begins with: the window size (screen coordinates) and the framebuffer
// size (pixels), in that order as GuiContext::newFrame takes them.
struct GuiFrameSizes {
    Vec2i window;
    Vec2i framebuffer;
};

// Normally the window's own sizes. On a dome (rendering mode dome, a window mode other than
// windowed, at least one monitor) both become (max(sidebar width, the dome's monitor_res x),
// the first monitor's height): the GUI covers the operator's monitor while the dome output fills
// the others.
GuiFrameSizes gui_frame_sizes(const Config::MirnSettingsWindow& settings, Vec2i windowSize, Vec2i framebufferSize,
                              const std::vector<MonitorRect>& monitors, float sidebarWidth);

// What the cursor is to do this frame.
enum class CursorRequest : int32_t { none = 0, show = 1, hide = 2 };

// While the GUI is hidden the cursor shows when the mouse moves and hides again after 3 s at
// rest. Times are seconds of a monotonic clock; positions are window pixels.
class CursorAutoHide {
public:
    static constexpr float kMinMovement = 0.00011920929f;  // per axis, between two frames
    static constexpr double kRestSeconds = 3.0;

    CursorAutoHide(Vec2 cursor, double now) : last_(cursor), since_(now) {}
    // One frame with the GUI hidden (and the cursor not always shown): show on movement since
    // the last frame (restarting the rest time), hide once the rest passed kRestSeconds (and
    // start it over).
    CursorRequest step(Vec2 cursor, double now);
    // Every frame, hidden or not: the position the next frame's movement is measured from.
    void remember(Vec2 cursor) { last_ = cursor; }

private:
    Vec2 last_;
    double since_;
};

}  // namespace Mirn
