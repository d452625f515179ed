#pragma once
// The render handler: tells the engine the view's size (the frame set's, a side below 1 raised
// to 1; the last one known while there is no set), keeps the last pop-up paint (an open
// drop-down list, say) and lays it over each page paint while the pop-up shows, and hands every
// finished frame to the bridge's frame writer.
//
// A pop-up is laid over the page inside the view only: rows and columns outside the page
// (negative positions included) are left out, a row never runs on into the next one.
//
// Main thread only (the engine's callbacks).

#include <cstdint>
#include <vector>

#include "plugins/webview/child_process/browser_engine.h"

namespace Mirn::Webview {

class Bridge;

class RenderHandler final : public PaintTarget {
public:
    explicit RenderHandler(Bridge& bridge) : bridge_(bridge) {}
    // The browser whose pop-up paints are asked for when a pop-up shows.
    void setEngine(BrowserEngine* engine) { engine_ = engine; }

    ViewRect viewRect() override;
    void popupShow(bool show) override;
    void popupSize(const ViewRect& rect) override;
    void paint(PaintElement type, const uint8_t* bgra, int32_t width, int32_t height) override;

private:
    Bridge& bridge_;
    BrowserEngine* engine_ = nullptr;
    bool popupVisible_ = false;
    int32_t popupX_ = 0, popupY_ = 0;
    int32_t popupWidth_ = 0, popupHeight_ = 0;
    ViewRect view_;
    std::vector<uint8_t> popupPixels_, viewPixels_, compositePixels_;
    int32_t lastViewWidth_ = 0, lastViewHeight_ = 0;
};

}  // namespace Mirn::Webview
