/*
 * Answers the engine's size queries and turns its paints into frames for the bridge. popupSize
 * keeps only the pop-up's position, since its width and height come with its own paint. While the
 * pop-up is marked visible and pixels of both it and the page are held, paint writes a copy of the
 * page with the pop-up on top.
 */
#include "plugins/webview/child_process/render_handler.h"

#include <algorithm>
#include <cstring>

#include "plugins/webview/child_process/bridge.h"

namespace Mirn::Webview {

ViewRect RenderHandler::viewRect() {
    int32_t width = 0, height = 0;
    // The kept sides start at 0, so the rectangle is 0 by 0 until viewSize first succeeds.
    if (bridge_.viewSize(&width, &height)) {
        lastViewWidth_ = std::max(width, 1);
        lastViewHeight_ = std::max(height, 1);
    }
    return ViewRect{0, 0, lastViewWidth_, lastViewHeight_};
}

void RenderHandler::popupShow(bool show) {
    if (engine_ != nullptr) engine_->invalidate(PaintElement::Popup);
    popupVisible_ = show;
}

void RenderHandler::popupSize(const ViewRect& rect) {
    popupX_ = rect.x;
    popupY_ = rect.y;
}

void RenderHandler::paint(PaintElement type, const uint8_t* bgra, int32_t width, int32_t height) {
    if (bgra == nullptr || width <= 0 || height <= 0) return;
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    if (type == PaintElement::Popup) {
        popupPixels_.assign(bgra, bgra + n);
        popupWidth_ = width;
        popupHeight_ = height;
    } else if (!popupPixels_.empty()) {
        view_ = ViewRect{0, 0, width, height};
        viewPixels_.assign(bgra, bgra + n);
        compositePixels_.resize(n);
    }
    if (popupVisible_ && !popupPixels_.empty() && !viewPixels_.empty()) {
        // A fresh copy of the page leaves no trace of an earlier pop-up position.
        compositePixels_ = viewPixels_;
        // The part of the pop-up that lies inside the page, row by row.
        const int32_t x0 = std::max(popupX_, 0);
        // With popupX_ at -3, a pop-up 10 wide and a page 100 wide, x0 is 0 and x1 is 7: 28 bytes
        // a row, read from pop-up column 3 on.
        const int32_t x1 = std::min(popupX_ + popupWidth_, view_.width);
        // Tested before the cast to size_t, which would turn a negative width into a huge span.
        if (x1 > x0) {
            const size_t span = static_cast<size_t>(x1 - x0) * 4;
            for (int32_t i = 0; i < popupHeight_; ++i) {
                const int32_t y = popupY_ + i;
                if (y < 0 || y >= view_.height) continue;
                const size_t from = (static_cast<size_t>(i) * popupWidth_ + static_cast<size_t>(x0 - popupX_)) * 4;
                const size_t to = (static_cast<size_t>(y) * view_.width + static_cast<size_t>(x0)) * 4;
                std::memcpy(compositePixels_.data() + to, popupPixels_.data() + from, span);
            }
        }
        bridge_.writeFrame(view_.width, view_.height, compositePixels_.data());
        return;
    }
    bridge_.writeFrame(width, height, bgra);
}

}  // namespace Mirn::Webview
