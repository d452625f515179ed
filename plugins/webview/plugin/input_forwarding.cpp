/*
 * Sorts one frame's window input into what the page gets. frame() works out once from the pointer
 * whether it is over the view, and uses that answer for all events of the frame. It then walks the
 * events in order, updating focused_ and held_ as it goes; both carry over to the next frame, so a
 * drag or the focus lasts across calls.
 */
#include "plugins/webview/plugin/input_forwarding.h"

#include <cmath>

namespace Mirn::Webview {
namespace {

constexpr int32_t kControlBit = 0x02;  // GLFW_MOD_CONTROL

// The zoom command of a key with Ctrl held, if it is one of the zoom keys.
std::optional<WebviewCommand> zoom_command_of(const WindowEvent::Key& k) {
    if ((k.mods & kControlBit) == 0) return std::nullopt;
    switch (k.key) {
    case 61:    // =
    case 334:   // keypad +
        return ZoomIn{};
    case 45:    // -
    case 333:   // keypad -
        return ZoomOut{};
    case 48:    // 0
    case 320:   // keypad 0
        return ZoomReset{};
    default: return std::nullopt;
    }
}

}  // namespace

ForwardedInput InputForwarder::frame(int32_t width, int32_t height, float pointerX, float pointerY,
                                     const std::vector<WindowEvent>& events) {
    ForwardedInput out;
    // floor, because a plain cast would turn -0.5 into 0 and count a pointer just outside as over
    // the page.
    const MouseState pointer{static_cast<int32_t>(std::floor(pointerX)), static_cast<int32_t>(std::floor(pointerY))};
    const bool inside = pointer.x >= 0 && pointer.y >= 0 && pointer.x < width && pointer.y < height;
    const bool wasFocused = focused_;
    if ((inside || held_ != 0) && lastPointer_ != pointer) {
        out.pointer = pointer;
        lastPointer_ = pointer;
    }
    for (const WindowEvent& e : events) {
        switch (e.kind) {
        case WindowEventKind::MouseButtonEvent: {
            const WindowEvent::MouseButton& b = e.payload.mouse_button;
            const uint32_t bit = b.button >= 0 && b.button < 32 ? 1u << b.button : 0;
            if (b.action == 0) {
                // No press over the page is on record for this button, so its release is not sent.
                if ((held_ & bit) == 0) break;
                held_ &= ~bit;
            } else {
                // Changes at once, so a key later in the same list already follows the new focus.
                focused_ = inside;
                if (!inside) break;
                held_ |= bit;
            }
            out.events.push_back(MouseButtonEvent{b.button, b.action, b.mods});
            break;
        }
        case WindowEventKind::ScrollEvent:
            if (inside) out.events.push_back(ScrollEvent{e.payload.scroll.x, e.payload.scroll.y});
            break;
        case WindowEventKind::KeyEvent: {
            const WindowEvent::Key& k = e.payload.key;
            if (!focused_) break;
            if (std::optional<WebviewCommand> zoom = zoom_command_of(k)) {
                // Releases of zoom keys are swallowed without zooming; repeats zoom again.
                if (k.actions != 0) out.zoom.push_back(*zoom);
                break;
            }
            out.events.push_back(KeyEvent{k.key, k.scancode, k.actions, k.mods});
            break;
        }
        case WindowEventKind::CharEvent:
            if (focused_) out.events.push_back(CharEvent{e.payload.character.c});
            break;
        default: break;
        }
    }
    // Compared with the frame's start: focus lost and regained within one frame is not reported.
    if (!focusReported_ || focused_ != wasFocused) out.focus = focused_;
    focusReported_ = true;
    return out;
}

}  // namespace Mirn::Webview
