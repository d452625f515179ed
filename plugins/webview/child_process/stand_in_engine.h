#pragma once
// The browser engine that webview_child runs until the real one is built in: it paints colour
// bars at the view's size (eight vertical bars, white, yellow, cyan, green, magenta, red, blue
// and black, over the upper three quarters; the same bars in the opposite order below) with a
// grey 9 x 9 marker where the last button went down, and reports what reaches it as console
// lines of the page ("Stand-in engine: ...": each load, history and reload request, button,
// wheel, key and character), so that the station and tests see every path of the child work.
// Zoom steps change the zoom level by one (the factor 1.2 per step).
//
// It repaints only when asked (resize, invalidate, load, button) as a real engine repaints
// what changed, and paints no view larger than 16384 pixels a side. Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "plugins/webview/child_process/browser_engine.h"

namespace Mirn::Webview {

class Bridge;

// The colours of the bars, left to right, as R, G, B.
struct BarColor {
    uint8_t r, g, b;
};
inline constexpr BarColor kColourBars[8] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                            {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
inline constexpr BarColor kMarkerColour = {128, 128, 128};
inline constexpr int32_t kMarkerSide = 9;

class StandInEngine final : public BrowserEngine {
public:
    explicit StandInEngine(Bridge& bridge) : bridge_(bridge) {}

    bool createBrowser(const char* address, PaintTarget& target) override;
    void closeBrowser() override;
    void doMessageLoopWork() override;

    void reload() override;
    void reloadIgnoreCache() override;
    void goBack() override;
    void goForward() override;
    void loadUrl(const char* address) override;
    void zoom(ZoomCommand command) override;
    double zoomLevel() override { return zoomLevel_; }
    void setFocus(bool focus) override { focus_ = focus; }
    void wasResized() override { paintPending_ = true; }
    void invalidate(PaintElement type) override;

    void sendMouseMove(const BrowserMouseEvent& event, bool mouseLeave) override;
    void sendMouseClick(const BrowserMouseEvent& event, MouseButtonType button, bool mouseUp,
                        int32_t clickCount) override;
    void sendMouseWheel(const BrowserMouseEvent& event, int32_t deltaX, int32_t deltaY) override;
    void sendKey(const BrowserKeyEvent& event) override;

private:
    void console(const std::string& text);
    void paintView();

    Bridge& bridge_;
    PaintTarget* target_ = nullptr;
    std::string address_;
    double zoomLevel_ = 0;
    bool focus_ = false;
    bool paintPending_ = true;
    bool marker_ = false;
    int32_t markerX_ = 0, markerY_ = 0;
    std::vector<uint8_t> pixels_;
};

}  // namespace Mirn::Webview
