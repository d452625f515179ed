#pragma once
// The open list of a <select>, drawn by us as the view's pop-up (the engine would open a
// window of its own on the display): one row per item under the element, the selected row
// highlighted, group labels in bold, disabled items greyed. Pixels are BGRA (premultiplied,
// opaque), rows top-down, as the page's. Main thread only.

#include <cstdint>
#include <string>
#include <vector>

namespace Mirn::Webview {

struct OptionMenuItem {
    std::string label;
    bool selected = false;
    bool enabled = true;
    bool groupLabel = false;
};

class OptionMenuPopup {
public:
    static constexpr int32_t kRowHeight = 20;  // pixels

    // Draws `items` with its top-left corner at (x, y) of the view, at least `minWidth` wide.
    void draw(const std::vector<OptionMenuItem>& items, int32_t x, int32_t y, int32_t minWidth);
    // The item under a view position (an enabled one that is no group label), or -1.
    int32_t itemAt(int32_t viewX, int32_t viewY) const;

    int32_t x() const { return x_; }
    int32_t y() const { return y_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    const uint8_t* pixels() const { return pixels_.data(); }

private:
    std::vector<OptionMenuItem> items_;
    int32_t x_ = 0, y_ = 0, width_ = 0, height_ = 0;
    std::vector<uint8_t> pixels_;
};

}  // namespace Mirn::Webview
