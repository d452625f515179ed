#include "graphics/im_draw/im_draw_text_layout.h"

#include <algorithm>

#include "utils/str.h"

namespace Mirn {

namespace {

constexpr int32_t kFallbackCodePoint = 0xFFFD;

struct Decoded {
    int32_t codePoint = 0;
    size_t next = 0;
};

// One code point at `at`; a byte that starts no valid sequence stands for itself, shown as the
// fallback glyph.
Decoded decode_at(std::string_view text, size_t at) {
    const char* cursor = text.data() + at;
    int32_t cp = 0;
    if (utf8_decode(&cursor, text.data() + text.size(), &cp)) {
        return Decoded{cp, static_cast<size_t>(cursor - text.data())};
    }
    return Decoded{kFallbackCodePoint, at + 1};
}

bool is_blank(int32_t cp) { return cp == ' ' || cp == '\t' || cp == 0x3000; }

// Advance in layout pixels of the font's own size.
float advance_of(const ImDrawFont& font, int32_t cp) {
    if (cp == '\t') return font.glyph(' ').advance * 4;
    return font.glyph(cp).advance;
}

struct Line {
    size_t begin = 0;
    size_t end = 0;  // exclusive
    float width = 0;  // at the font's own size
};

// Splits the text into lines. Widths are in the font's own pixels; `wrap` (also in them) <= 0
// disables wrapping. Calls `emit` once per line, in order; at least once.
template <typename Emit>
void for_each_line(const ImDrawFont& font, std::string_view text, float wrap, Emit&& emit) {
    size_t pos = 0;
    bool any = false;
    while (pos < text.size()) {
        any = true;
        Line line{pos, pos, 0};
        float width = 0;
        // The end of the last word followed by blanks: where a wrap breaks the line.
        bool haveBreak = false;
        size_t breakEnd = 0;
        float breakWidth = 0;
        bool prevBlank = false;
        bool lineHasGlyph = false;
        size_t next = text.size();
        size_t i = pos;
        bool ended = false;
        while (i < text.size()) {
            const Decoded d = decode_at(text, i);
            if (d.codePoint == '\n') {
                line.end = i;
                line.width = width;
                next = d.next;
                ended = true;
                break;
            }
            if (d.codePoint == '\r') {
                i = d.next;
                continue;
            }
            const bool blank = is_blank(d.codePoint);
            const float adv = advance_of(font, d.codePoint);
            if (wrap > 0 && !blank && lineHasGlyph && width + adv > wrap) {
                if (haveBreak) {
                    line.end = breakEnd;
                    line.width = breakWidth;
                    // The next line starts at the first non-blank after the break.
                    next = breakEnd;
                    while (next < text.size()) {
                        const Decoded b = decode_at(text, next);
                        if (b.codePoint == '\n') {
                            next = b.next;  // the wrap has ended this line already
                            break;
                        }
                        if (!is_blank(b.codePoint) && b.codePoint != '\r') break;
                        next = b.next;
                    }
                } else {
                    line.end = i;  // a word wider than the line breaks between characters
                    line.width = width;
                    next = i;
                }
                ended = true;
                break;
            }
            if (blank && !prevBlank && lineHasGlyph) {
                haveBreak = true;
                breakEnd = i;
                breakWidth = width;
            }
            prevBlank = blank;
            lineHasGlyph = lineHasGlyph || !blank;
            width += adv;
            i = d.next;
        }
        if (!ended) {
            line.end = text.size();
            line.width = width;
            next = text.size();
        }
        emit(line);
        pos = next;
    }
    if (!any) emit(Line{0, 0, 0});
}

// Wrapping is decided at the font's own size, so a text laid out larger breaks alike.
float wrap_in_font_pixels(float wrapWidth, float scale) { return scale > 0 ? wrapWidth / scale : 0; }

}  // namespace

Vec2 measure_text(const ImDrawFont& font, std::string_view text, float size, float wrapWidth) {
    const float scale = size / font.pixelSize();
    float widest = 0;
    int32_t lines = 0;
    for_each_line(font, text, wrap_in_font_pixels(wrapWidth, scale), [&](const Line& line) {
        widest = std::max(widest, line.width);
        ++lines;
    });
    return Vec2{widest * scale, static_cast<float>(lines) * size};
}

void layout_text(const ImDrawFont& font, std::string_view text, float size, float wrapWidth,
                 PodVec<ImDrawGlyphQuad>& out) {
    const float scale = size / font.pixelSize();
    float y = 0;
    for_each_line(font, text, wrap_in_font_pixels(wrapWidth, scale), [&](const Line& line) {
        float x = 0;
        size_t i = line.begin;
        while (i < line.end) {
            const Decoded d = decode_at(text, i);
            i = d.next;
            if (d.codePoint == '\r') continue;
            if (d.codePoint == '\t') {
                x += advance_of(font, '\t') * scale;
                continue;
            }
            const ImDrawGlyph& g = font.glyph(d.codePoint);
            if (g.visible) {
                out.push(ImDrawGlyphQuad{x + g.x0 * scale, y + g.y0 * scale, x + g.x1 * scale, y + g.y1 * scale, g.u0,
                                         g.v0, g.u1, g.v1});
            }
            x += g.advance * scale;
        }
        y += size;
    });
}

}  // namespace Mirn
