#pragma once
// The browser loop: between steps of the engine's message loop it answers the heartbeats that
// came (one answer a pass at most: to the plug-in, a loop that stops answering is a child that
// hangs), grants one frame, carries the requests the link raised into browser calls (reload,
// history, zoom, focus, repaint, a new address), reports a changed zoom factor as the page's scale, and feeds the queued pointer
// positions and input batches into the browser: moves, clicks with double-click counting (all
// three buttons; a held button shows in the pointer event's flags), the back and forward
// buttons, wheel scrolling (offsets x 100), keys with their virtual-key codes and characters.
//
// Double clicks: a click counts on from the last one while it is within half the double-click
// rectangle of it and within the double-click time; the count given to the engine stops at 2.
//
// Main thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "common/window_event.h"
#include "plugins/webview/child_process/browser_engine.h"

namespace Mirn::Webview {

class Bridge;

inline constexpr int32_t kAddressBytes = 4096;
inline constexpr int32_t kEventRecords = 4096;

struct DoubleClickMetrics {
    int32_t width = 4;  // pixels
    int32_t height = 4;
    int64_t timeMs = 500;
};

class BrowserLoop {
public:
    using Clock = std::function<int64_t()>;  // nanoseconds of a monotonic clock

    // `creationAddress`: what the browser was created with (a later Navigate to it loads nothing).
    BrowserLoop(Bridge& bridge, BrowserEngine& engine, const char* creationAddress, Clock clock,
                DoubleClickMetrics metrics = {});

    // One pass, without its closing sleep.
    void pass();
    // Passes, 1 ms apart, while the running flag is set.
    void run();

private:
    void takePointerPositions();
    void checkDoubleClickWindow();
    void takeEvents();
    void dispatch(const WindowEvent& event);
    void mouseButton(const WindowEvent::MouseButton& button);
    void key(const WindowEvent::Key& key);
    BrowserMouseEvent mouseEvent() const;

    Bridge& bridge_;
    BrowserEngine& engine_;
    Clock clock_;
    DoubleClickMetrics metrics_;
    std::array<char, kAddressBytes> currentAddress_{};
    bool lastFocus_ = false;
    double lastZoomFactor_ = 1.0;
    int64_t now_ = 0;
    // Pointer and buttons.
    int32_t pointerX_ = 0, pointerY_ = 0;
    bool heldLeft_ = false, heldRight_ = false, heldMiddle_ = false;
    int32_t clickCount_ = 1;
    int32_t lastClickX_ = 0, lastClickY_ = 0;
    int64_t lastClickTime_ = 0;
    int32_t lastClickButton_ = 0;
    bool windowReset_ = false;
    std::vector<WindowEvent> records_;
};

}  // namespace Mirn::Webview
