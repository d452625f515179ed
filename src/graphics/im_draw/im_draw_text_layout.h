#pragma once
// Glyph layout for the text of immediate drawing: line breaks at '\n', greedy word wrapping,
// measuring, and the glyph quads of a text placed at (0, 0) in layout pixels (x right, y down
// from the top of the first line, one line per `size` pixels).
//
// Wrapping (with a wrap width above 0) breaks a line before the word that would overflow it;
// the blanks at the break are dropped, and a word wider than the wrap width is broken between
// its characters (a line always keeps at least one). '\r' is ignored; a tab advances by four
// blanks. Invalid UTF-8 bytes and code points the font lacks show the fallback glyph.
// Any thread (pure computation over the font's glyph table).

#include <cstdint>
#include <string_view>

#include "graphics/im_draw/im_draw_font.h"
#include "math/vec.h"
#include "utils/pod_vec.h"

namespace Mirn {

struct ImDrawGlyphQuad {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // layout pixels
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
};

// Width of the widest line and height of all lines (at least one) at font size `size`.
Vec2 measure_text(const ImDrawFont& font, std::string_view text, float size, float wrapWidth);

// Appends the quads of the visible glyphs, in text order, to `out`.
void layout_text(const ImDrawFont& font, std::string_view text, float size, float wrapWidth,
                 PodVec<ImDrawGlyphQuad>& out);

}  // namespace Mirn
