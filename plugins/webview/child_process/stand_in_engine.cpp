/*
 * Plays the part of a browser by painting a test picture and logging its input. Repaint requests
 * only set paintPending_, and the next doMessageLoopWork with a target paints once, however many
 * requests came before it. createBrowser keeps a pointer to the target, which gives paintView the
 * size and receives the pixels, so the target must live until closeBrowser.
 */
#include "plugins/webview/child_process/stand_in_engine.h"

#include <algorithm>
#include <cstdlib>

#include "plugins/webview/child_process/bridge.h"
#include "plugins/webview/child_process/frame_set.h"

namespace Mirn::Webview {
namespace {

constexpr int32_t kInfo = 2;  // the console level of an informational line

const char* button_name(MouseButtonType button) {
    switch (button) {
    case MouseButtonType::Left: return "left";
    case MouseButtonType::Middle: return "middle";
    case MouseButtonType::Right: return "right";
    }
    return "?";
}

}  // namespace

bool StandInEngine::createBrowser(const char* address, PaintTarget& target) {
    target_ = &target;
    // Set before the console line, which sends address_ as its source; a null address becomes
    // empty text.
    address_ = address != nullptr ? address : "";
    console("created with \"" + address_ + "\"");
    paintPending_ = true;
    return true;
}

void StandInEngine::closeBrowser() { target_ = nullptr; }

void StandInEngine::console(const std::string& text) {
    bridge_.sendLog(kInfo, ("Stand-in engine: " + text).c_str(), address_.c_str(), 0);
}

void StandInEngine::doMessageLoopWork() {
    if (target_ == nullptr || !paintPending_) return;
    // Cleared first, so a request raised while paintView runs is kept for the next pass.
    paintPending_ = false;
    paintView();
}

void StandInEngine::paintView() {
    const ViewRect rect = target_->viewRect();
    const int32_t w = std::max(rect.width, 1), h = std::max(rect.height, 1);
    // The request is already cleared, so an oversized view gets no frame until something asks for
    // a paint again.
    if (w > kLargestViewSide || h > kLargestViewSide) return;
    pixels_.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    // The division rounds down: 10 rows give 8 upper and 2 lower ones, and fewer than 4 rows give
    // no lower part.
    const int32_t upper = h - h / 4;  // rows of the bars left to right
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = pixels_.data() + static_cast<size_t>(y) * w * 4;
        for (int32_t x = 0; x < w; ++x) {
            // Scales the column to a bar from 0 to 7: at width 100, column 12 gives 96 / 100 = 0
            // and column 13 gives 104 / 100 = 1.
            int32_t bar = static_cast<int32_t>(static_cast<int64_t>(x) * 8 / w);
            if (y >= upper) bar = 7 - bar;
            BarColor c = kColourBars[bar];
            // kMarkerSide / 2 is 4, so the marker reaches 4 pixels to each side of its centre
            // pixel; near an edge it is cut off.
            if (marker_ && std::abs(x - markerX_) <= kMarkerSide / 2 && std::abs(y - markerY_) <= kMarkerSide / 2) {
                c = kMarkerColour;
            }
            uint8_t* p = row + static_cast<size_t>(x) * 4;
            // The buffer's byte order is B, G, R, A, while BarColor holds R, G, B; alpha is fully
            // opaque.
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
            p[3] = 255;
        }
    }
    target_->paint(PaintElement::View, pixels_.data(), w, h);
}

void StandInEngine::reload() {
    console("reload");
    paintPending_ = true;
}

void StandInEngine::reloadIgnoreCache() {
    console("reload without cache");
    paintPending_ = true;
}

void StandInEngine::goBack() { console("back"); }
void StandInEngine::goForward() { console("forward"); }

void StandInEngine::loadUrl(const char* address) {
    address_ = address != nullptr ? address : "";
    console("loading \"" + address_ + "\"");
    paintPending_ = true;
}

void StandInEngine::zoom(ZoomCommand command) {
    switch (command) {
    case ZoomCommand::In: zoomLevel_ += 1; break;
    case ZoomCommand::Out: zoomLevel_ -= 1; break;
    case ZoomCommand::Reset: zoomLevel_ = 0; break;
    }
}

void StandInEngine::invalidate(PaintElement type) {
    // Pop-up requests are ignored, as this engine paints the view only.
    if (type == PaintElement::View) paintPending_ = true;
}

void StandInEngine::sendMouseMove(const BrowserMouseEvent&, bool) {}

void StandInEngine::sendMouseClick(const BrowserMouseEvent& event, MouseButtonType button, bool mouseUp,
                                   int32_t clickCount) {
    console(std::string(button_name(button)) + " button " + (mouseUp ? "up" : "down") + " at (" +
            std::to_string(event.x) + ", " + std::to_string(event.y) + "), click count " +
            std::to_string(clickCount));
    if (!mouseUp) {
        marker_ = true;
        markerX_ = event.x;
        markerY_ = event.y;
        paintPending_ = true;
    }
}

void StandInEngine::sendMouseWheel(const BrowserMouseEvent& event, int32_t deltaX, int32_t deltaY) {
    console("wheel (" + std::to_string(deltaX) + ", " + std::to_string(deltaY) + ") at (" + std::to_string(event.x) +
            ", " + std::to_string(event.y) + ")");
}

void StandInEngine::sendKey(const BrowserKeyEvent& event) {
    static constexpr const char* kTypes[] = {"raw key down", "key down", "key up", "char"};
    // A value outside the four names, a negative one included after the cast, is logged as "key".
    const auto type = static_cast<size_t>(event.type);
    console(std::string(type < 4 ? kTypes[type] : "key") + " " + std::to_string(event.windowsKeyCode) +
            " modifiers " + std::to_string(event.modifiers));
}

}  // namespace Mirn::Webview
