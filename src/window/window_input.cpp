// Per-frame input state of the window (render thread) and the clipboard.

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "configurator/configurator_server.h"
#include "utils/chrono.h"
#include "utils/checked_cast.h"
#include "utils/log.h"
#include "window/window_internal.h"

namespace Mirn {

double input_suppressed_since = 0.0;

namespace {

// The player's events handled per frame at most.
constexpr int32_t kRemoteEventBatch = 4096;
// How long getClipboardText waits for the pump (which serves within one step of ~5 ms).
constexpr auto kClipboardWait = std::chrono::milliseconds(250);
// Bytes of clipboard text taken from a remote player at a time: a zero-filled buffer of 65,536
// bytes holds them and their NUL.
constexpr int32_t kRemoteClipboardBytes = 65535;

bool requirement_holds(int32_t requirement, bool flag) {
    if (requirement == kModifierAny) return true;
    if (requirement == kModifierHeld) return flag;
    return !flag;
}

bool modifiers_hold(const KeyState& s, int32_t ctrl, int32_t shift, int32_t alt, int32_t super) {
    return requirement_holds(ctrl, s.ctrl) && requirement_holds(shift, s.shift) && requirement_holds(alt, s.alt) &&
           requirement_holds(super, s.super);
}

const KeyState* find_key(const std::unordered_map<int32_t, KeyState>& map, int32_t key) {
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

bool key_down(const std::unordered_map<int32_t, KeyState>& map, int32_t key) {
    const KeyState* s = find_key(map, key);
    return s && s->down;
}

// What only an operator's hand makes: a press (or its repeat), a scroll, a typed character, a
// touch. A release, a move of the pointer and the window's own events are none.
bool is_operator_input(const WindowEvent& event) {
    const auto& p = event.payload;
    switch (event.kind) {
        case WindowEventKind::KeyEvent: return p.key.actions != GLFW_RELEASE;
        case WindowEventKind::MouseButtonEvent: return p.mouse_button.action == GLFW_PRESS;
        case WindowEventKind::ScrollEvent:
        case WindowEventKind::CharEvent: return true;
        case WindowEventKind::TouchInputEvent: return p.touch.phase == 0;
        default: return false;
    }
}

}  // namespace

bool Window::Impl::remoteControlActive() const { return configurator && configurator->isActive(); }

bool Window::Impl::inputSuppressed() const {
    // 0 means never suppressed: the monotonic clock starts near 0 with the process, so a plain
    // "less than 0.5 s since 0" would silence the keyboard for the program's first half second.
    return input_suppressed_since > 0.0 && time_now_s() - input_suppressed_since < 0.5;
}

void Window::Impl::beginFrame() {
    previousKeyStates = keyStates;
    keysPressed.clear();
    keyPresses.clear();
    for (auto& [button, pressed] : buttonsPressed) pressed = false;
    for (auto& [button, released] : buttonsReleased) released = false;
    pan = {};
    scroll = 0;
    touches.clear();
}

void Window::Impl::handleEvent(const WindowEvent& event, bool local, double timeS) {
    WindowGuiBackend* backend = gui.load();
    const auto& p = event.payload;
    if (is_operator_input(event)) operatorInputs += 1;
    switch (event.kind) {
        case WindowEventKind::KeyEvent:
            if (backend) backend->keyCallback(p.key.key, p.key.scancode, p.key.actions, p.key.mods);
            onKeyEvent(p.key.key, p.key.actions);
            return;
        case WindowEventKind::MouseButtonEvent:
            if (backend) backend->mouseButtonCallback(p.mouse_button.button, p.mouse_button.action, p.mouse_button.mods, timeS);
            onMouseButtonEvent(p.mouse_button.button, p.mouse_button.action);
            return;
        case WindowEventKind::ScrollEvent:
            if (backend) backend->scrollCallback(p.scroll.x, p.scroll.y);
            onScrollEvent(p.scroll.x, p.scroll.y);
            return;
        case WindowEventKind::CharEvent:
            if (backend) backend->charCallback(p.character.c);
            return;
        default: break;
    }
    if (!local) return;  // the player sends input only
    switch (event.kind) {
        case WindowEventKind::FramebufferResizeEvent:
            framebufferSize = {p.framebuffer_size.width, p.framebuffer_size.height};
            break;
        case WindowEventKind::WindowResizeEvent: windowSize = {p.window_size.width, p.window_size.height}; break;
        case WindowEventKind::WindowPosEvent: windowPosition = {p.window_position.x, p.window_position.y}; break;
        case WindowEventKind::WindowFocusEvent:
            if (backend) backend->windowFocusCallback(p.focus.is_focused != 0);
            focused = p.focus.is_focused != 0;
            break;
        case WindowEventKind::TouchInputEvent:
            touches.push_back({p.touch.touch_id, p.touch.phase, p.touch.x, p.touch.y});
            break;
        case WindowEventKind::ShutdownEvent: shutdownRequested = true; break;
        default: break;
    }
}

void Window::Impl::processEvents() {
    {
        auto list = events.lock();
        auto positions = buttonEventPositions.lock();
        if (remoteControlActive()) {
            std::vector<WindowEvent> remote(kRemoteEventBatch);
            int32_t count = kRemoteEventBatch;
            configurator->getEvents(remote.data(), &count);
            const double now = time_now_s();
            for (int32_t i = 0; i < count; ++i) handleEvent(remote[static_cast<size_t>(i)], false, now);
            // The local presses are not handled: nor are their places.
            for (const WindowEvent& event : *list) {
                if (event.kind == WindowEventKind::MouseButtonEvent && !positions->empty()) positions->pop_front();
            }
        } else {
            WindowGuiBackend* backend = gui.load();
            for (const WindowEvent& event : *list) {
                double timeS = 0;
                if (event.kind == WindowEventKind::MouseButtonEvent && !positions->empty()) {
                    const ButtonEventPlace place = positions->front();
                    positions->pop_front();
                    if (backend) backend->cursorPosCallback(place.at.x, place.at.y);
                    timeS = place.timeS;
                }
                handleEvent(event, true, timeS);
            }
        }
        *lastEvents.lock() = *list;  // the local events, also under remote control
        list->clear();
    }
    {
        auto entered = enteredEvents.lock();
        if (WindowGuiBackend* backend = gui.load()) {
            for (bool bit : *entered) backend->cursorEnterCallback(bit);
        }
        entered->clear();
    }
    cursorStep();
}

void Window::Impl::onKeyEvent(int32_t key, int32_t action) {
    KeyState& state = keyStates[key];  // a new entry starts all false
    if (action == GLFW_PRESS) {
        state.down = true;
        state.released = false;
    } else if (action == GLFW_RELEASE) {
        state.down = false;
        state.released = true;
    }
    const bool shift = key_down(keyStates, GLFW_KEY_LEFT_SHIFT) || key_down(keyStates, GLFW_KEY_RIGHT_SHIFT);
    const bool ctrl = key_down(keyStates, GLFW_KEY_LEFT_CONTROL) || key_down(keyStates, GLFW_KEY_RIGHT_CONTROL);
    const bool alt = key_down(keyStates, GLFW_KEY_LEFT_ALT) || key_down(keyStates, GLFW_KEY_RIGHT_ALT);
    const bool super = key_down(keyStates, GLFW_KEY_LEFT_SUPER) || key_down(keyStates, GLFW_KEY_RIGHT_SUPER);
    if (WindowGuiBackend* backend = gui.load()) backend->modifierKeys(shift, ctrl, alt, super);
    KeyState& entry = keyStates[key];
    entry.ctrl = ctrl;
    entry.shift = shift;
    entry.alt = alt;
    entry.super = super;
    if (action == GLFW_PRESS) {
        keysPressed.try_emplace(key, entry);
        keyPresses.push_back({key, entry});
    }
}

void Window::Impl::onMouseButtonEvent(int32_t button, int32_t action) {
    bool& pressed = buttonsPressed[button];
    bool& released = buttonsReleased[button];
    if (action == GLFW_PRESS) pressed = true;
    else if (action == GLFW_RELEASE) released = true;
    if (action == GLFW_PRESS || action == GLFW_RELEASE) buttonsHeld[button] = action == GLFW_PRESS;
}

void Window::Impl::onScrollEvent(double x, double y) {
    // A remote player's record can carry any double: a value that is not a finite f32 is
    // dropped instead of ending the program in the checked conversion.
    constexpr double kMax = std::numeric_limits<float>::max();
    if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > kMax || std::fabs(y) > kMax) {
        MIRN_LOG_WARN("Dropped scroll event (%g, %g)", x, y);
        return;
    }
    const float fx = MIRN_CAST(float, x);
    const float fy = MIRN_CAST(float, y);
    switch (scrollMode) {
        case ScrollMode::mouse: scroll += fy; break;
        case ScrollMode::trackpad:
            if (!key_down(keyStates, GLFW_KEY_LEFT_CONTROL) && !key_down(keyStates, GLFW_KEY_RIGHT_CONTROL)) {
                const float sign = mouseInverted ? -1.0f : 1.0f;
                pan.x += fx * sign;
                pan.y += fy * sign;
            } else {
                scroll += (fx + fy) * 2.5f;
            }
            break;
        default: break;
    }
}

void Window::update() {
    Impl& impl = *impl_;
    impl.beginFrame();
    // A remote player reports its pointer apart from its presses: the place it reports now goes
    // to the interface before them (the presses are made there as far as it is known), and again
    // after the local pointer's.
    const bool remote = impl.remoteControlActive();
    RemoteMouseState mouse;
    if (remote) {
        impl.configurator->getMouse(&mouse);
        if (WindowGuiBackend* backend = impl.gui.load()) backend->cursorPosCallback(mouse.x, mouse.y);
    }
    impl.processEvents();
    // The GUI queues the wheel with the pointer and the clicks: the scene takes what its last
    // frame handed over, in place of this frame's turns.
    if (WindowGuiBackend* backend = impl.gui.load()) {
        Vec2 turned;
        if (backend->takeWheel(&turned)) {
            impl.pan = {};
            impl.scroll = 0;
            if (turned.x != 0 || turned.y != 0) impl.onScrollEvent(turned.x, turned.y);
        }
    }
    impl.cursorShapeFromGui();
    if (remote) {
        impl.cursorPosition = {static_cast<float>(mouse.x), static_cast<float>(mouse.y)};
        if (WindowGuiBackend* backend = impl.gui.load()) backend->cursorPosCallback(mouse.x, mouse.y);
    }
}

bool Window::isInputSuppressed() const { return impl_->inputSuppressed(); }

bool Window::isKeyDown(int32_t key, int32_t ctrl, int32_t shift, int32_t alt, int32_t super) const {
    if (impl_->inputSuppressed()) return false;
    const KeyState* s = find_key(impl_->keyStates, key);
    return s && s->down && modifiers_hold(*s, ctrl, shift, alt, super);
}

bool Window::isKeyPressed(int32_t key, int32_t ctrl, int32_t shift, int32_t alt, int32_t super) const {
    if (impl_->inputSuppressed()) return false;
    auto current = impl_->keyStates.find(key);
    if (current == impl_->keyStates.end()) return false;
    const KeyState* previous = find_key(impl_->previousKeyStates, key);
    KeyState& now = current->second;
    if (previous && previous->released) now.released = false;
    if (key == GLFW_KEY_PRINT_SCREEN) {
        // Where the system takes print screen's press for itself only its release arrives, so a
        // release this frame after a frame without the key down counts as the press. Where the
        // press arrives (X11), it counts as any key's does, also when the key is held over
        // several frames (whose release then comes after frames with the key down: no second
        // count).
        if (const KeyState* latched = find_key(impl_->keysPressed, key)) {
            return modifiers_hold(*latched, ctrl, shift, alt, super);
        }
        const bool pressed = previous ? now.released && !previous->down : now.down;
        return pressed && modifiers_hold(now, ctrl, shift, alt, super);
    }
    // A press among this frame's events counts even when its release came before the poll (a
    // tap of 12 ms is far shorter than a frame of a slow output mode), with the modifiers held
    // at the press.
    if (const KeyState* latched = find_key(impl_->keysPressed, key)) {
        return modifiers_hold(*latched, ctrl, shift, alt, super);
    }
    const bool pressed = now.down && !(previous && previous->down);
    return pressed && modifiers_hold(now, ctrl, shift, alt, super);
}

int32_t Window::keyPressCount(int32_t key, int32_t ctrl, int32_t shift, int32_t alt, int32_t super) const {
    if (impl_->inputSuppressed()) return 0;
    int32_t count = 0;
    bool any = false;
    for (const KeyStateEntry& press : impl_->keyPresses) {
        if (press.key != key) continue;
        any = true;
        if (modifiers_hold(press.state, ctrl, shift, alt, super)) count += 1;
    }
    // Without a press among the events (a key the system presses for itself) the frame's own
    // answer counts.
    if (!any) return isKeyPressed(key, ctrl, shift, alt, super) ? 1 : 0;
    return count;
}

bool Window::isShortcutPressed(KeyboardShortcut shortcut) const {
    if (shortcut.key == Key::key_unknown) return false;
    auto need = [](bool flag) { return flag ? kModifierHeld : kModifierNotHeld; };
    return isKeyPressed(static_cast<int32_t>(shortcut.key), need(shortcut.ctrl_down), need(shortcut.shift_down), need(shortcut.alt_down),
                        need(shortcut.super_down));
}

KeyState Window::keyState(int32_t key) const {
    if (impl_->inputSuppressed()) return {};
    const KeyState* s = find_key(impl_->keyStates, key);
    return s && s->down ? *s : KeyState{};
}

std::vector<KeyStateEntry> Window::heldKeys() const {
    std::vector<KeyStateEntry> keys;
    if (impl_->inputSuppressed()) return keys;
    for (const auto& [key, state] : impl_->keyStates) {
        if (state.down) keys.push_back({key, state});
    }
    return keys;
}

std::vector<KeyStateEntry> Window::newlyPressedKeys() const {
    std::vector<KeyStateEntry> keys;
    if (impl_->inputSuppressed()) return keys;
    for (const auto& [key, state] : impl_->keyStates) {
        const KeyState* previous = find_key(impl_->previousKeyStates, key);
        // A key tapped between two polls is listed as held at its press.
        const KeyState* latched = find_key(impl_->keysPressed, key);
        const KeyState& now = latched ? *latched : state;
        if (!previous) {
            keys.push_back({key, now});
        } else if ((latched || (state.down && !previous->down)) && now.ctrl == previous->ctrl &&
                   now.shift == previous->shift && now.alt == previous->alt && now.super == previous->super) {
            keys.push_back({key, now});
        }
    }
    return keys;
}

bool Window::isMouseButtonDown(int32_t button) const {
    if (impl_->configurator) {
        RemoteMouseState mouse;
        impl_->configurator->getMouse(&mouse);
        if (impl_->remoteControlActive()) {
            switch (button) {
                case 0: return mouse.left != 0;
                case 1: return mouse.right != 0;
                case 2: return mouse.middle != 0;
                default: return false;
            }
        }
    }
    if (impl_->headless) return false;
    // From the events this frame handled, as the presses and releases are: a press and its hold
    // agree within a frame, and injected clicks and events behave as the device's own.
    auto it = impl_->buttonsHeld.find(button);
    return it != impl_->buttonsHeld.end() && it->second;
}

bool Window::isMouseButtonPressed(int32_t button) const {
    auto it = impl_->buttonsPressed.find(button);
    return it != impl_->buttonsPressed.end() && it->second;
}

bool Window::isMouseButtonReleased(int32_t button) const {
    auto it = impl_->buttonsReleased.find(button);
    return it != impl_->buttonsReleased.end() && it->second;
}

void Window::injectMouseClick(int32_t button) {
    impl_->pushEvent(WindowEvent::mouseButtonEvent(button, GLFW_PRESS, 0));
    impl_->pushEvent(WindowEvent::mouseButtonEvent(button, GLFW_RELEASE, 0));
}

bool Window::isLeftShiftDown() const { return !impl_->remoteControlActive() && impl_->leftShiftDown.load(); }

bool Window::isLeftAltDown() const { return !impl_->remoteControlActive() && impl_->leftAltDown.load(); }

bool Window::isLeftCtrlDown() const { return !impl_->remoteControlActive() && impl_->leftCtrlDown.load(); }

bool Window::isFocused() const { return impl_->remoteControlActive() || impl_->focused; }

ScrollState Window::scrollState() const { return {impl_->pan, impl_->scroll}; }

const std::vector<TouchEvent>& Window::touchEvents() const { return impl_->touches; }

std::vector<WindowEvent> Window::lastEvents() const { return *impl_->lastEvents.lock(); }

uint64_t Window::operatorInputCount() const { return impl_->operatorInputs; }

int32_t Window::guiKeyRepeats(int32_t key) const {
    WindowGuiBackend* backend = impl_->gui.load();
    return backend != nullptr ? backend->keyRepeats(key) : 0;
}

Vec2i Window::framebufferSize() const {
    if (impl_->remoteControlActive()) {
        RemotePlayerConfig config;
        impl_->configurator->getConfig(&config);
        return {config.width, config.height};
    }
    const Vec2i size = impl_->windowSize;
    return size.x > 0 && size.y > 0 ? size : Vec2i{1900, 1000};
}

Vec2i Window::size() const {
    if (impl_->remoteControlActive()) {
        RemotePlayerConfig config;
        impl_->configurator->getConfig(&config);
        return {config.width, config.height};
    }
    return impl_->framebufferSize;
}

Vec2i Window::localSize() const { return impl_->framebufferSize; }

Vec2i Window::windowPosition() const { return impl_->windowPosition; }

void Window::setLocalInputEnabled(bool enabled) { impl_->localInputEnabled = enabled; }

void Window::setScrollMode(ScrollMode mode) { impl_->scrollMode = mode; }

void Window::setMouseInverted(bool inverted) { impl_->mouseInverted = inverted; }

std::string Window::getClipboardText() {
    Impl& impl = *impl_;
    if (impl.remoteControlActive()) {
        std::vector<char> buffer(kRemoteClipboardBytes + 1, '\0');
        if (impl.configurator->getClipboardText(buffer.data(), kRemoteClipboardBytes)) {
            impl.clipboard.lock()->text = buffer.data();
        }
    } else if (!impl.headless) {
        // The pump reads the system clipboard on the main thread. Without the wake mutex the
        // notification may be missed while the pump is busy; it then serves after its next
        // 5 ms wait. The wait is bounded so a main thread that stopped pumping cannot hang the
        // render thread: the last known text is returned then.
        impl.clipboardRequest = true;
        impl.wake.notify_one();
        const auto deadline = std::chrono::steady_clock::now() + kClipboardWait;
        while (impl.clipboardRequest.load() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
    }
    return impl.clipboard.lock()->text;
}

void Window::setClipboardText(const char* text) {
    Impl& impl = *impl_;
    if (impl.remoteControlActive()) {
        auto clipboard = impl.clipboard.lock();
        if (clipboard->text != text) impl.configurator->setClipboardText(text);
        clipboard->text = text;
        return;
    }
    if (impl.headless) return;
    {
        auto clipboard = impl.clipboard.lock();
        clipboard->text = text;
        clipboard->pushPending = true;
    }
    impl.clipboardRequest = true;
    impl.wake.notify_one();
}

void Window::Impl::serveClipboard() {
    if (!clipboardRequest.load()) return;
    auto state = clipboard.lock();
    if (state->pushPending) {
        glfwSetClipboardString(glfwWindow.get(), state->text.c_str());
        state->pushPending = false;
    }
    if (const char* text = glfwGetClipboardString(glfwWindow.get())) state->text = text;
    clipboardRequest.exchange(false);
}

}  // namespace Mirn
