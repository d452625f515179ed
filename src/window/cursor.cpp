// Cursor tracking with edge wrap, and cursor shapes.
//
// While a mouse button is held, the cursor wraps to the opposite edge of the window when it
// reaches one, and the tracker keeps the negated sum of the jumps as an offset, so the position
// the program sees (cursor + offset) moves on smoothly and drags never stop at the border.

#include <cmath>

#include "utils/checked_cast.h"
#include "utils/mirn_assert.h"
#include "utils/thread.h"
#include "utils/wake_counter.h"
#include "window/window_internal.h"

namespace Mirn {

int32_t cursor_kind_from_gui(int32_t imguiCursor) {
    // Dear ImGui's ImGuiMouseCursor numbering: Arrow 0, TextInput 1, ResizeAll 2, ResizeNS 3,
    // ResizeEW 4, ResizeNESW 5, ResizeNWSE 6, Hand 7, NotAllowed 8.
    switch (imguiCursor) {
        case 1: return static_cast<int32_t>(CursorShape::TextBeam);
        case 3: return static_cast<int32_t>(CursorShape::ResizeNS);
        case 4: return static_cast<int32_t>(CursorShape::ResizeEW);
        case 5: return static_cast<int32_t>(CursorShape::ResizeNESW);
        case 6: return static_cast<int32_t>(CursorShape::ResizeNWSE);
        case 7: return static_cast<int32_t>(CursorShape::PointingHand);
        default: return static_cast<int32_t>(CursorShape::Arrow);
    }
}

void cursor_pos_callback(GLFWwindow* window, double x, double y) {
    MIRN_ASSERT_THREAD(kThreadMain);
    MIRN_ASSERT(window != nullptr);
    auto* impl = static_cast<Window::Impl*>(glfwGetWindowUserPointer(window));
    MIRN_ASSERT(impl != nullptr);
    WindowInternalThreadedApi& api = *impl;

    CursorSample sample;
    sample.position = {0, 0};
    double px = x, py = y;
    if (api.isLocalInputEnabled()) {
        int w = 0, h = 0;
        glfwGetWindowSize(window, &w, &h);
        const int32_t xi = MIRN_CAST(int32_t, x);
        const int32_t yi = MIRN_CAST(int32_t, y);
        if (api.wasCursorWarped()) {
            const Vec2i last = api.lastWarpPosition();
            const float dx = static_cast<float>(xi - last.x), dy = static_cast<float>(yi - last.y);
            if (std::sqrt(dx * dx + dy * dy) > static_cast<float>(std::min(w, h)) * 0.5f) {
                // An event produced before the wrap: put the cursor back where the wrap left it.
                glfwSetCursorPos(window, last.x, last.y);
                return;
            }
        }
        const bool held = glfwGetMouseButton(window, GLFW_MOUSE_BUTTON_LEFT) == GLFW_PRESS ||
                          glfwGetMouseButton(window, GLFW_MOUSE_BUTTON_MIDDLE) == GLFW_PRESS ||
                          glfwGetMouseButton(window, GLFW_MOUSE_BUTTON_RIGHT) == GLFW_PRESS;
        if (!held) {
            sample.reset = true;
        } else {
            int32_t dx = 0, dy = 0;
            if (xi <= 1) dx = w - 3;
            if (xi + 1 >= w) dx = dx - w + 3;
            if (yi <= 1) dy = h - 3;
            if (yi + 1 >= h) dy = dy - h + 3;
            if (dx != 0 || dy != 0) {
                // No warp-pending wait here: GLFW's X11 back-end swallows the motion event of
                // its own warp, so nothing would ever end the wait, and the sample below already
                // carries the wrapped position together with its offset.
                px = x + dx;
                py = y + dy;
                glfwSetCursorPos(window, px, py);
                api.setLastWarpPosition({MIRN_CAST(int32_t, px), MIRN_CAST(int32_t, py)});
                sample.warped = true;
                sample.warpDelta = {dx, dy};
            }
        }
    }
    sample.position = {MIRN_CAST(float, px), MIRN_CAST(float, py)};
    api.setCursorState(sample);
    if (api.isWarpPending() && !sample.warped) api.setWarpPending(false);
}

void cursor_catch_up_before_press(GLFWwindow* window) {
    MIRN_ASSERT_THREAD(kThreadMain);
    auto* impl = static_cast<Window::Impl*>(glfwGetWindowUserPointer(window));
    MIRN_ASSERT(impl != nullptr);
    WindowInternalThreadedApi& api = *impl;
    // X reports no motion for some moves of the pointer (GLFW drops the event of its own warp; a
    // warp by another client, as remote desktops and input tools make, can arrive without one on
    // a busy server), while the press itself is delivered where the pointer is. Without this the
    // press would land where the last motion left the cursor.
    double x = 0, y = 0;
    glfwGetCursorPos(window, &x, &y);
    const Vec2 now{MIRN_CAST(float, x), MIRN_CAST(float, y)};
    const Vec2 tracked = api.trackedCursorPosition();
    if (now.x == tracked.x && now.y == tracked.y) return;
    CursorSample sample;
    sample.position = now;
    sample.reset = true;  // as a move with no button held
    api.setCursorState(sample);
}

Vec2 Window::Impl::trackedCursorPosition() { return cursorTracker.lock()->position; }

void Window::Impl::setCursorState(const CursorSample& sample) {
    auto tracker = cursorTracker.lock();
    tracker->position = sample.position;
    tracker->reset = sample.reset;
    if (sample.warped) {
        tracker->offset = {tracker->offset.x - sample.warpDelta.x, tracker->offset.y - sample.warpDelta.y};
        tracker->warpedThisFrame = true;
    }
    render_wake().notify();
}

bool Window::Impl::wasCursorWarped() { return cursorTracker.lock()->warpedThisFrame; }

void Window::Impl::setLastWarpPosition(Vec2i position) { cursorTracker.lock()->lastWarpPosition = position; }

Vec2i Window::Impl::lastWarpPosition() { return cursorTracker.lock()->lastWarpPosition; }

void Window::Impl::setWarpPending(bool pending) { cursorTracker.lock()->warpPending = pending; }

bool Window::Impl::isWarpPending() { return cursorTracker.lock()->warpPending; }

Vec2i Window::Impl::cursorPositionI() {
    auto tracker = cursorTracker.lock();
    return {MIRN_CAST(int32_t, tracker->position.x) + tracker->offset.x,
            MIRN_CAST(int32_t, tracker->position.y) + tracker->offset.y};
}

void Window::Impl::cursorStep() {
    {
        auto tracker = cursorTracker.lock();
        // Until the wrap's own event arrives the positions are inconsistent: keep last frame's.
        if (tracker->warpPending) return;
        cursorPosition = tracker->position;
        if (tracker->reset) {
            tracker->offset = {};
            tracker->reset = false;
            tracker->warpedThisFrame = false;
            tracker->lastWarpPosition = {};
            tracker->warpPending = false;
            cursorOffset = {};
        } else {
            cursorOffset = tracker->offset;
            tracker->warpedThisFrame = false;
        }
    }
    const Vec2i seen = cursorPositionI();
    if (WindowGuiBackend* backend = gui.load()) backend->cursorPosCallback(seen.x, seen.y);
}

void Window::Impl::cursorShapeFromGui() {
    WindowGuiBackend* backend = gui.load();
    if (!backend || !backend->wantsMouse()) return;
    auto kinds = mouseCursor.lock();
    kinds->gui = cursor_kind_from_gui(backend->mouseCursor());
    kinds->override_ = 0;
}

void Window::Impl::applyCursorShape() {
    int32_t kind = 0;
    {
        auto kinds = mouseCursor.lock();
        kind = kinds->override_ != 0 ? kinds->override_ : kinds->gui;
    }
    if (kind >= 0 && kind < static_cast<int32_t>(cursors.size())) glfwSetCursor(glfwWindow.get(), cursors[kind].get());
}

Vec2 Window::cursorPositionF() const { return impl_->cursorPosition; }

Vec2i Window::cursorPosition() const {
    const Vec2 p = impl_->cursorPosition;
    return {MIRN_CAST(int32_t, std::round(p.x)) + impl_->cursorOffset.x,
            MIRN_CAST(int32_t, std::round(p.y)) + impl_->cursorOffset.y};
}

void Window::setCursorShape(int32_t kind, bool fromGui) {
    if (WindowGuiBackend* backend = impl_->gui.load(); backend && backend->wantsMouse()) return;
    auto kinds = impl_->mouseCursor.lock();
    if (fromGui) kinds->gui = kind;
    else kinds->override_ = kind;
}

void Window::hideCursor() {
    MIRN_ASSERT_THREAD(kThreadMain);
    if (!impl_->headless) glfwSetInputMode(impl_->glfwWindow.get(), GLFW_CURSOR, GLFW_CURSOR_HIDDEN);
}

void Window::showCursor() {
    MIRN_ASSERT_THREAD(kThreadMain);
    if (!impl_->headless) glfwSetInputMode(impl_->glfwWindow.get(), GLFW_CURSOR, GLFW_CURSOR_NORMAL);
}

}  // namespace Mirn
