/*
 * Carries one window input in a fixed-size record whose kind tells which member of the payload
 * union is meaningful. Each factory goes through the constructor that zeroes the payload and sets
 * kind, then assigns the member belonging to that kind. A reader has to check kind before it
 * touches the payload. The assertions at the end stop the build when the layout changes.
 */
#pragma once
// Mirn::WindowEvent: the 24-byte window input record. Its layout is fixed (little-endian:
// kind u32, a zero u32, then 16 payload bytes by kind, the rest zero) because the same records
// go to plug-ins unchanged and arrive from a remote configurator player.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Mirn {

// The numbers are part of the exchanged record, so existing ones must keep their values; a new
// kind takes an unused number.
enum class WindowEventKind : uint32_t {
    KeyEvent = 0,
    MouseButtonEvent = 1,
    ScrollEvent = 2,
    CharEvent = 3,
    FramebufferResizeEvent = 4,
    WindowResizeEvent = 5,
    WindowPosEvent = 6,
    WindowFocusEvent = 7,
    TouchInputEvent = 8,
    ShutdownEvent = 9,
};

struct WindowEvent {
    struct Key {
        int32_t key;       // GLFW key code
        int32_t scancode;
        int32_t actions;   // 0 release, 1 press, 2 repeat
        int32_t mods;      // GLFW modifier bits
    };
    struct MouseButton {
        int32_t button;  // 0 left, 1 right, 2 middle, ...
        int32_t action;  // 0 release, 1 press
        int32_t mods;
    };
    struct Scroll {
        double x, y;
    };
    struct Char {
        uint32_t c;  // Unicode code point
    };
    struct Size {
        int32_t width, height;
    };
    struct Position {
        int32_t x, y;
    };
    struct Focus {
        // A byte rather than a bool: records also arrive from outside, and reading a bool that
        // holds anything but 0 or 1 is undefined.
        uint8_t is_focused;
    };
    struct Touch {
        int32_t touch_id;
        int32_t phase;  // 0 began, 1 moved, 2 ended
        float x, y;
    };

    // A default record already reads as a shutdown event, so code that fills one by hand must set
    // kind too.
    WindowEventKind kind = WindowEventKind::ShutdownEvent;
    // Occupies the four bytes before the payload, which the doubles in Scroll align to 8. As a
    // named member it is initialised, where plain padding would hold indeterminate bytes.
    uint32_t zero = 0;
    union Payload {
        Key key;
        MouseButton mouse_button;
        Scroll scroll;
        Char character;
        Size framebuffer_size;
        Size window_size;
        Position window_position;
        Focus focus;
        Touch touch;
        uint8_t bytes[16];
    } payload;

    // Clears the union by its full size, since initialising a single member could miss the rest:
    // Focus covers 1 of the 16 bytes.
    WindowEvent() { std::memset(&payload, 0, sizeof payload); }
    // With the payload left zero this is the complete form of ShutdownEvent, the one kind without
    // a factory.
    explicit WindowEvent(WindowEventKind k) : WindowEvent() { kind = k; }

    static WindowEvent keyEvent(int32_t key, int32_t scancode, int32_t actions, int32_t mods) {
        WindowEvent e(WindowEventKind::KeyEvent);
        e.payload.key = {key, scancode, actions, mods};
        return e;
    }
    static WindowEvent mouseButtonEvent(int32_t button, int32_t action, int32_t mods) {
        WindowEvent e(WindowEventKind::MouseButtonEvent);
        e.payload.mouse_button = {button, action, mods};
        return e;
    }
    static WindowEvent scrollEvent(double x, double y) {
        WindowEvent e(WindowEventKind::ScrollEvent);
        e.payload.scroll = {x, y};
        return e;
    }
    static WindowEvent charEvent(uint32_t c) {
        WindowEvent e(WindowEventKind::CharEvent);
        e.payload.character = {c};
        return e;
    }
    static WindowEvent framebufferResizeEvent(int32_t width, int32_t height) {
        WindowEvent e(WindowEventKind::FramebufferResizeEvent);
        e.payload.framebuffer_size = {width, height};
        return e;
    }
    static WindowEvent windowResizeEvent(int32_t width, int32_t height) {
        WindowEvent e(WindowEventKind::WindowResizeEvent);
        e.payload.window_size = {width, height};
        return e;
    }
    static WindowEvent windowPosEvent(int32_t x, int32_t y) {
        WindowEvent e(WindowEventKind::WindowPosEvent);
        e.payload.window_position = {x, y};
        return e;
    }
    static WindowEvent windowFocusEvent(bool focused) {
        WindowEvent e(WindowEventKind::WindowFocusEvent);
        e.payload.focus = {static_cast<uint8_t>(focused ? 1 : 0)};
        return e;
    }
    static WindowEvent touchInputEvent(int32_t touchId, int32_t phase, float x, float y) {
        WindowEvent e(WindowEventKind::TouchInputEvent);
        e.payload.touch = {touchId, phase, x, y};
        return e;
    }
};

// 4 bytes of kind, 4 of zero and 16 of payload. Key, Scroll and Touch fill the payload completely,
// so a field added to one of them fails here.
static_assert(sizeof(WindowEvent) == 24);
static_assert(offsetof(WindowEvent, zero) == 4);
static_assert(offsetof(WindowEvent, payload) == 8);

}  // namespace Mirn
