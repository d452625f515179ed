#pragma once
// Text and glyphs read back from the real program's window, for the end-to-end tests that find
// what the interface drew without asking the program: glyphs and words as masks of the pixels
// they cover, drawn from the interface's own font files with stb_truetype and compared with what
// the window shows, and the lines of text of the interface's colour.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "x11_close.h"

namespace Mirn::TestUtil {

// A glyph as the pixels it covers, in its own box.
struct GlyphMask {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> covered;
    bool at(int32_t x, int32_t y) const {
        return x >= 0 && y >= 0 && x < width && y < height && covered[static_cast<size_t>(y) * width + x] != 0;
    }
};

// The box of what `covered` marks in a w x h grid, as a mask; empty when nothing is covered.
template <typename Covered>
GlyphMask mask_of(int32_t w, int32_t h, Covered covered) {
    int32_t minX = w, minY = h, maxX = -1, maxY = -1;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            if (!covered(x, y)) continue;
            minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
    }
    GlyphMask mask;
    if (maxX < 0) return mask;
    mask.width = maxX - minX + 1;
    mask.height = maxY - minY + 1;
    mask.covered.resize(static_cast<size_t>(mask.width) * mask.height);
    for (int32_t y = 0; y < mask.height; ++y) {
        for (int32_t x = 0; x < mask.width; ++x) {
            mask.covered[static_cast<size_t>(y) * mask.width + x] = covered(minX + x, minY + y) ? 1 : 0;
        }
    }
    return mask;
}

// The glyph drawn in a box of the window: the interface's text colour (the orange accent, red 250)
// over the darkest grey of the box, pixels covered at least 40 %.
GlyphMask window_glyph(const WindowPixels& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// The glyph of a code point as the font file draws it at `pixels` pixels, covered at least 40 %.
GlyphMask font_glyph(const std::string& fontPath, int codePoint, float pixels);
// A line of text (ASCII) as the interface lays it out from the font file at `pixels` pixels: each
// glyph at the sum of the advances before it, without kerning, covered at least 40 %.
GlyphMask font_text(const std::string& fontPath, const std::string& text, float pixels);
// How alike two glyphs are: shared over joint covered pixels with their boxes' corners laid on
// each other, the best of shifts by up to one pixel (1 the same, 0 nothing in common).
float likeness(const GlyphMask& a, const GlyphMask& b);
std::string picture(const GlyphMask& mask);
// The centres of the text lines in the columns x0 ... x1 (rows with text pixels of the accent
// colour, or also of the light grey of labels, runs of such rows being one line).
std::vector<int32_t> text_lines(const WindowPixels& image, int32_t x0, int32_t x1, bool lightToo = false);
// The centre row of the line of text (accent or light grey) in the columns x0 ... x1 that shows
// `text` (the interface's font at 16 pixels, alike at least `least`); nothing when none does.
std::optional<int32_t> find_text_line(const WindowPixels& image, int32_t x0, int32_t x1, const std::string& text,
                                      const std::string& fontPath, float least = 0.6f);

}  // namespace Mirn::TestUtil
