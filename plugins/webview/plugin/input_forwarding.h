#pragma once
// Which of the station's input goes to a web view that covers the view area: the pointer
// position (view pixels, top-left origin) while it is over the page or a button pressed there
// is held; button presses and wheel steps over the page, and the release of each button
// pressed there; keys and characters while the page has the focus, which a press over the page
// gives it and a press elsewhere takes away. Events keep GLFW's numbering. While the page has
// the focus, Ctrl with "=" (or keypad "+"), "-" (keypad "-") and "0" (keypad 0) zoom it in, out
// and back to 100 %, as a browser's window does; those keys do not reach the page.
//
// Render thread of the plug-in.

#include <cstdint>
#include <optional>
#include <vector>

#include "common/window_event.h"
#include "plugins/webview/ipc_message/messages.h"

namespace Mirn::Webview {

struct ForwardedInput {
    std::optional<MouseState> pointer;  // a new position
    std::vector<WebviewEvent> events;   // in the order they happened
    std::optional<bool> focus;          // a change of the page's focus (the first frame always says)
    std::vector<WebviewCommand> zoom;   // ZoomIn, ZoomOut, ZoomReset in order
};

class InputForwarder {
public:
    // One frame of the station's input: the view's size, the pointer in view pixels and the
    // frame's window events.
    ForwardedInput frame(int32_t width, int32_t height, float pointerX, float pointerY,
                         const std::vector<WindowEvent>& events);

private:
    bool focused_ = false;
    bool focusReported_ = false;
    std::optional<MouseState> lastPointer_;
    uint32_t held_ = 0;  // a bit per button pressed over the page and not yet released
};

}  // namespace Mirn::Webview
