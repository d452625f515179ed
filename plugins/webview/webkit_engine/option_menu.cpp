/*
 * Paints a list of items with Cairo into a buffer of its own and finds the item under a position.
 * draw() keeps a copy of the items, the place and the size, and itemAt() works from these, so it
 * answers for the list as last drawn. Both rely on the same layout: a border of one pixel around
 * rows of kRowHeight.
 */
#include "plugins/webview/webkit_engine/option_menu.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>

namespace Mirn::Webview {
namespace {

constexpr int32_t kPadding = 6;
constexpr double kFontSize = 13;

}  // namespace

void OptionMenuPopup::draw(const std::vector<OptionMenuItem>& items, int32_t x, int32_t y, int32_t minWidth) {
    items_ = items;
    x_ = x;
    y_ = y;
    // Width from the longest label.
    cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    // Measuring puts no pixels down, so a surface of one pixel will do; the real one needs the
    // width found here.
    cairo_t* m = cairo_create(probe);
    // Group labels are drawn in bold, as a rule the wider weight, so measuring every label in it
    // leaves room for either.
    cairo_select_font_face(m, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(m, kFontSize);
    double widest = 0;
    for (const OptionMenuItem& item : items_) {
        cairo_text_extents_t e{};
        cairo_text_extents(m, item.label.c_str(), &e);
        widest = std::max(widest, e.x_advance);
    }
    cairo_destroy(m);
    cairo_surface_destroy(probe);
    // The 2 is the border's two columns. A widest label of 80.6 with a minWidth of 50 gives 80 +
    // 12 + 2 = 94.
    width_ = std::max<int32_t>(minWidth, static_cast<int32_t>(widest) + 2 * kPadding + 2);
    // Three items give 3 * 20 + 2 = 62 pixels.
    height_ = std::max<int32_t>(1, static_cast<int32_t>(items_.size()) * kRowHeight + 2);

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);  // border
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    // Leaves one pixel of the grey uncovered on each side, which is the border.
    cairo_rectangle(cr, 1, 1, width_ - 2, height_ - 2);
    cairo_fill(cr);
    cairo_set_font_size(cr, kFontSize);
    for (size_t i = 0; i < items_.size(); ++i) {
        const OptionMenuItem& item = items_[i];
        const double top = 1 + static_cast<double>(i) * kRowHeight;
        if (item.selected) {
            cairo_set_source_rgb(cr, 0.2, 0.4, 0.8);
            cairo_rectangle(cr, 1, top, width_ - 2, kRowHeight);
            cairo_fill(cr);
        }
        cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                               item.groupLabel ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        // Selected goes before disabled: on the blue bar the text is white in either case.
        if (item.selected) {
            cairo_set_source_rgb(cr, 1, 1, 1);
        } else if (!item.enabled) {
            cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
        } else {
            cairo_set_source_rgb(cr, 0, 0, 0);
        }
        // Cairo puts the text's baseline at this point, 6 pixels above the row's lower edge to
        // leave room for descenders. Ordinary items stand 4 pixels further in than group labels.
        cairo_move_to(cr, kPadding + (item.groupLabel ? 0 : 4), top + kRowHeight - 6);
        cairo_show_text(cr, item.label.c_str());
    }
    cairo_destroy(cr);
    // Cairo requires a flush before the surface's memory is read directly.
    cairo_surface_flush(surface);
    const int32_t stride = cairo_image_surface_get_stride(surface);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    pixels_.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4);
    // The surface's rows lie stride bytes apart, ours width_ * 4 without a gap, so they are copied
    // one by one.
    for (int32_t row = 0; row < height_; ++row) {
        std::memcpy(pixels_.data() + static_cast<size_t>(row) * width_ * 4, data + static_cast<size_t>(row) * stride,
                    static_cast<size_t>(width_) * 4);
    }
    cairo_surface_destroy(surface);
}

int32_t OptionMenuPopup::itemAt(int32_t viewX, int32_t viewY) const {
    // Leaving out the top border row also keeps the subtraction below from going negative before
    // its cast to size_t.
    if (items_.empty() || viewX < x_ || viewX >= x_ + width_ || viewY < y_ + 1 || viewY >= y_ + height_ - 1) return -1;
    // With y_ at 100, a viewY of 141 gives 40 / 20 = 2, the third item.
    const auto row = static_cast<size_t>((viewY - y_ - 1) / kRowHeight);
    if (row >= items_.size() || !items_[row].enabled || items_[row].groupLabel) return -1;
    return static_cast<int32_t>(row);
}

}  // namespace Mirn::Webview
