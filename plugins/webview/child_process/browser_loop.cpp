/*
 * Each pass turns what the link left on the bridge into engine calls, after a message-loop step in
 * which the engine's callbacks run. One clock reading serves the whole pass. Raised requests go
 * first, then pointer positions, then event batches, because clicks and wheel turns are built from
 * the pointer and held-button members that the earlier steps bring up to date.
 */
#include "plugins/webview/child_process/browser_loop.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

#include "plugins/webview/child_process/bridge.h"
#include "plugins/webview/child_process/input.h"

namespace Mirn::Webview {
namespace {

// The fraction dropped, saturating at the ends of 32 bits (NaN gives 0).
int32_t truncate_to_i32(double value) {
    // Tested before the cast, because converting NaN or an out-of-range double to int32_t is
    // undefined.
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

}  // namespace

BrowserLoop::BrowserLoop(Bridge& bridge, BrowserEngine& engine, const char* creationAddress, Clock clock,
                         DoubleClickMetrics metrics)
    : bridge_(bridge), engine_(engine), clock_(std::move(clock)), metrics_(metrics), records_(kEventRecords) {
    // A longer address is cut to 4095 bytes; the array starts zeroed and strncpy leaves its last
    // byte alone, so the text stays terminated.
    if (creationAddress != nullptr) {
        std::strncpy(currentAddress_.data(), creationAddress, currentAddress_.size() - 1);
    }
}

void BrowserLoop::run() {
    // The flag is read between passes only, so a pass under way is finished before the loop ends.
    while (bridge_.isRunning()) {
        pass();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void BrowserLoop::pass() {
    now_ = clock_();
    engine_.doMessageLoopWork();
    bridge_.answerHeartbeat();
    // A flag, not a count: passes without a paint do not save up frames.
    bridge_.grantFrame();
    if (bridge_.takeRefresh()) engine_.reload();
    if (bridge_.takeRefreshWithoutCache()) engine_.reloadIgnoreCache();
    if (bridge_.takeNavigateBack()) engine_.goBack();
    if (bridge_.takeNavigateForward()) engine_.goForward();
    if (bridge_.takeZoomIn()) engine_.zoom(ZoomCommand::In);
    if (bridge_.takeZoomOut()) engine_.zoom(ZoomCommand::Out);
    if (bridge_.takeZoomReset()) engine_.zoom(ZoomCommand::Reset);

    const bool focus = bridge_.isFocused();
    // lastFocus_ starts false and the bridge's flag true, so the first pass focuses the browser
    // unless the link has cleared the flag by then.
    if (focus != lastFocus_) {
        engine_.setFocus(focus);
        lastFocus_ = focus;
    }

    // Level 0 gives 1, the starting lastZoomFactor_, so an unzoomed page reports nothing at first;
    // level 1 gives 1.2.
    const double factor = std::pow(1.2, engine_.zoomLevel());
    if (!(factor == lastZoomFactor_)) {  // a NaN on either side counts as a change
        lastZoomFactor_ = factor;
        bridge_.setScale(factor);
    }

    // Asked for again every pass until a frame of the new size has been written.
    if (bridge_.repaintRequested()) {
        engine_.wasResized();
        engine_.invalidate(PaintElement::View);
    }

    std::array<char, kAddressBytes> address{};
    // Compared with the last address requested at creation or here; navigation inside the page
    // does not update currentAddress_.
    if (bridge_.takeNavigateAddress(address.data(), kAddressBytes) && address[0] != '\0' &&
        std::strcmp(address.data(), currentAddress_.data()) != 0) {
        currentAddress_ = address;
        engine_.loadUrl(currentAddress_.data());
    }

    // The order matters: the double-click check measures from the newest pointer position, and
    // takeEvents counts clicks by the windowReset_ it leaves.
    takePointerPositions();
    checkDoubleClickWindow();
    takeEvents();
}

BrowserMouseEvent BrowserLoop::mouseEvent() const {
    uint32_t held = 0;
    if (heldLeft_) held |= EventFlags::LeftMouseButton;
    if (heldMiddle_) held |= EventFlags::MiddleMouseButton;
    if (heldRight_) held |= EventFlags::RightMouseButton;
    return BrowserMouseEvent{pointerX_, pointerY_, held};
}

void BrowserLoop::takePointerPositions() {
    int32_t xy[2];
    while (bridge_.takeMouseState(xy)) {
        pointerX_ = xy[0];
        pointerY_ = xy[1];
        engine_.sendMouseMove(mouseEvent(), false);
    }
}

void BrowserLoop::checkDoubleClickWindow() {
    // Widened to 64 bits, since the difference of two int32_t values can overflow. With the
    // default metrics, 2 pixels or 500 ms still continue a click, 3 pixels or 501 ms do not.
    const int64_t dx = std::llabs(static_cast<int64_t>(pointerX_) - lastClickX_);
    const int64_t dy = std::llabs(static_cast<int64_t>(pointerY_) - lastClickY_);
    const int64_t elapsedMs = (now_ - lastClickTime_) / 1'000'000;
    windowReset_ = dx > metrics_.width / 2 || dy > metrics_.height / 2 || elapsedMs > metrics_.timeMs;
    if (windowReset_) {
        clickCount_ = 1;
        lastClickX_ = lastClickY_ = 0;
        lastClickTime_ = 0;
    }
}

void BrowserLoop::takeEvents() {
    std::fill(records_.begin(), records_.end(), WindowEvent());
    int32_t count = kEventRecords;
    std::optional<MouseState> pointer;
    while (bridge_.takeInputEvent(records_.data(), &count, &pointer)) {
        if (pointer) {
            // A move that reached the link before this batch, after this pass took the positions.
            pointerX_ = pointer->x;
            pointerY_ = pointer->y;
            engine_.sendMouseMove(mouseEvent(), false);
        }
        for (int32_t i = 0; i < count; ++i) dispatch(records_[static_cast<size_t>(i)]);
        // takeInputEvent reads count as the capacity and overwrites it with the batch size;
        // without this reset, a batch of 5 after one of 3 would be dropped as too large.
        count = kEventRecords;
    }
}

void BrowserLoop::dispatch(const WindowEvent& event) {
    switch (event.kind) {
    case WindowEventKind::KeyEvent: key(event.payload.key); return;
    case WindowEventKind::MouseButtonEvent: mouseButton(event.payload.mouse_button); return;
    case WindowEventKind::ScrollEvent:
        // Fractions are cut toward zero after scaling: an offset of -0.125 becomes -12.
        engine_.sendMouseWheel(mouseEvent(), truncate_to_i32(event.payload.scroll.x * 100),
                               truncate_to_i32(event.payload.scroll.y * 100));
        return;
    case WindowEventKind::CharEvent: {
        BrowserKeyEvent e;
        e.type = KeyEventType::Char;
        e.windowsKeyCode = static_cast<int32_t>(event.payload.character.c);
        e.character = static_cast<char16_t>(event.payload.character.c & 0xFFFF);
        engine_.sendKey(e);
        return;
    }
    default: return;  // sizes come with Setup, focus with Focused; touch and shutdown do nothing here
    }
}

void BrowserLoop::mouseButton(const WindowEvent::MouseButton& button) {
    const bool press = button.action == kGlfwPress;
    if (button.button == 3 || button.button == 4) {
        if (press && button.button == 3) engine_.goBack();
        if (press && button.button == 4) engine_.goForward();
        return;
    }
    // The window events number right as 1 and middle as 2, the engine the other way round, so the
    // number cannot be cast. The held flag is set before the click is sent: a press carries its
    // own button's flag, its release does not.
    MouseButtonType type = MouseButtonType::Left;
    switch (button.button) {
    case 0: heldLeft_ = button.action != kGlfwRelease; break;
    case 1:
        heldRight_ = button.action != kGlfwRelease;
        type = MouseButtonType::Right;
        break;
    case 2:
        heldMiddle_ = button.action != kGlfwRelease;
        type = MouseButtonType::Middle;
        break;
    default: return;
    }
    engine_.sendMouseClick(mouseEvent(), type, button.action == kGlfwRelease, std::min(clickCount_, 2));
    // Presses and releases both advance the count, after it was sent. For a double click with each
    // event in its own pass, the first press sends 1 and restarts the count, its release sends 1
    // and leaves 2, the second press sends 2 and leaves 3, and its release sends 3 capped to 2.
    if (windowReset_ || button.button != lastClickButton_) {
        clickCount_ = 1;
        lastClickX_ = pointerX_;
        lastClickY_ = pointerY_;
    } else {
        ++clickCount_;
    }
    lastClickButton_ = button.button;
    lastClickTime_ = now_;
}

void BrowserLoop::key(const WindowEvent::Key& key) {
    BrowserKeyEvent e;
    e.windowsKeyCode = windows_key_code(key.key);
    // Puts the scancode where a Windows key message's lParam has it, from bit 16 up: 28 becomes
    // 1835008. The shift is unsigned to avoid signed overflow.
    e.nativeKeyCode = static_cast<int32_t>(static_cast<uint32_t>(key.scancode) << 16);
    e.modifiers = event_flags(key.mods);
    e.type = key.actions == kGlfwRelease ? KeyEventType::KeyUp : KeyEventType::RawKeyDown;
    if (key.actions == kGlfwRepeat) e.modifiers |= EventFlags::IsRepeat;
    engine_.sendKey(e);
    const bool enter = key.key == kGlfwKeyEnter || key.key == kGlfwKeyKeypadEnter;
    // GLFW reports no character for Enter, so the carriage return is sent here, after the key-down
    // and again on each repeat.
    if (enter && (key.actions == kGlfwPress || key.actions == kGlfwRepeat)) {
        BrowserKeyEvent c;
        c.type = KeyEventType::Char;
        c.windowsKeyCode = 13;
        c.character = 13;
        engine_.sendKey(c);
    }
}

}  // namespace Mirn::Webview
