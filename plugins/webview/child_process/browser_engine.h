#pragma once
// The seam between webview_child and the browser engine that renders its page off-screen. The
// browser loop and the input translation call a BrowserEngine (one windowless browser and its
// host: message-loop steps, navigation, zoom, focus, repaint requests, pointer and key input);
// the engine calls back into a PaintTarget (the render handler) for the view's size, pop-ups
// and painted pixels. The values of the enumerations and flags are the engine's own numbering,
// which the real engine's adapter passes through unchanged.
//
// Main thread only: the engine's callbacks come from inside doMessageLoopWork().

#include <cstdint>

namespace Mirn::Webview {

enum class PaintElement : int32_t { View = 0, Popup = 1 };
enum class MouseButtonType : int32_t { Left = 0, Middle = 1, Right = 2 };
enum class ZoomCommand : int32_t { Out = 0, Reset = 1, In = 2 };
enum class KeyEventType : int32_t { RawKeyDown = 0, KeyDown = 1, KeyUp = 2, Char = 3 };

// Modifier and state flags of pointer and key events.
namespace EventFlags {
inline constexpr uint32_t CapsLockOn = 1;
inline constexpr uint32_t ShiftDown = 2;
inline constexpr uint32_t ControlDown = 4;
inline constexpr uint32_t AltDown = 8;
inline constexpr uint32_t LeftMouseButton = 16;
inline constexpr uint32_t MiddleMouseButton = 32;
inline constexpr uint32_t RightMouseButton = 64;
inline constexpr uint32_t CommandDown = 128;
inline constexpr uint32_t NumLockOn = 256;
inline constexpr uint32_t IsRepeat = 8192;
}  // namespace EventFlags

struct BrowserMouseEvent {
    int32_t x = 0;  // view pixels
    int32_t y = 0;
    uint32_t modifiers = 0;
    bool operator==(const BrowserMouseEvent&) const = default;
};

struct BrowserKeyEvent {
    KeyEventType type = KeyEventType::RawKeyDown;
    uint32_t modifiers = 0;
    int32_t windowsKeyCode = 0;
    int32_t nativeKeyCode = 0;
    bool isSystemKey = false;
    char16_t character = 0;
    char16_t unmodifiedCharacter = 0;
    bool focusOnEditableField = false;
    bool operator==(const BrowserKeyEvent&) const = default;
};

struct ViewRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// What the engine paints into.
class PaintTarget {
public:
    virtual ~PaintTarget() = default;
    virtual ViewRect viewRect() = 0;
    virtual void popupShow(bool show) = 0;
    virtual void popupSize(const ViewRect& rect) = 0;
    // `bgra`: width x height pixels, 4 bytes each (B, G, R, A), rows top-down without gaps.
    virtual void paint(PaintElement type, const uint8_t* bgra, int32_t width, int32_t height) = 0;
};

class BrowserEngine {
public:
    virtual ~BrowserEngine() = default;
    // Creates the one browser, showing `address` (may be empty) and painting into `target`.
    virtual bool createBrowser(const char* address, PaintTarget& target) = 0;
    virtual void closeBrowser() = 0;
    // One step of the engine's message loop; paints and other callbacks happen inside.
    virtual void doMessageLoopWork() = 0;

    virtual void reload() = 0;
    virtual void reloadIgnoreCache() = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual void loadUrl(const char* address) = 0;  // on the main frame
    virtual void zoom(ZoomCommand command) = 0;
    virtual double zoomLevel() = 0;  // the factor is 1.2 to this power
    virtual void setFocus(bool focus) = 0;
    virtual void wasResized() = 0;
    virtual void invalidate(PaintElement type) = 0;

    virtual void sendMouseMove(const BrowserMouseEvent& event, bool mouseLeave) = 0;
    virtual void sendMouseClick(const BrowserMouseEvent& event, MouseButtonType button, bool mouseUp,
                                int32_t clickCount) = 0;
    virtual void sendMouseWheel(const BrowserMouseEvent& event, int32_t deltaX, int32_t deltaY) = 0;
    virtual void sendKey(const BrowserKeyEvent& event) = 0;
};

}  // namespace Mirn::Webview
