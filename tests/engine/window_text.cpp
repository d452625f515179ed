/*
 * Turns regions of a window's pixels and text rendered from a font file into black-and-white
 * masks, and scores how well two masks overlap, so a test can find where a given text is drawn.
 * find_text_line ties the steps together: text_lines proposes rows, window_glyph cuts a mask
 * around each, font_text renders the wanted string once, and likeness compares them. Both kinds of
 * mask use the same 40 % cut-off, which keeps antialiased edges comparable. No state is kept
 * between calls.
 */
#include "window_text.h"

#include <stb/stb_truetype.h>

#include <cmath>
#include <sstream>

#include "utils/file.h"

namespace Mirn::TestUtil {

// The rectangle must lie inside the image, as neither loop clamps it. Its darkest red value is
// taken as the background, so the cut-off adapts to the surface behind the text.
GlyphMask window_glyph(const WindowPixels& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    int background = 255;
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; ++x) background = std::min<int>(background, image.at(x, y)[0]);
    }
    return mask_of(x1 - x0, y1 - y0, [&](int32_t x, int32_t y) {
        const uint8_t* p = image.at(x0 + x, y0 + y);
        // With a background of 30 the cut-off is 0.4 * 220 = 88 above it, so red must reach 118.
        // Pixels with more blue than red are dropped whatever their brightness.
        return p[0] >= p[2] && p[0] - background >= 0.4f * static_cast<float>(250 - background);
    });
}

GlyphMask font_glyph(const std::string& fontPath, int codePoint, float pixels) {
    const std::vector<uint8_t> data = read_entire_file(fontPath);
    stbtt_fontinfo font;
    // The font info points into `data` rather than copying it, so the buffer has to outlive every
    // stbtt call. An unreadable font gives an empty mask.
    if (data.empty() || !stbtt_InitFont(&font, data.data(), stbtt_GetFontOffsetForIndex(data.data(), 0))) return {};
    const float scale = stbtt_ScaleForPixelHeight(&font, pixels);
    int w = 0, h = 0, xoff = 0, yoff = 0;
    unsigned char* bitmap = stbtt_GetCodepointBitmap(&font, scale, scale, codePoint, &w, &h, &xoff, &yoff);
    if (bitmap == nullptr) return {};
    // 102 is 40 % of the full coverage of 255.
    GlyphMask mask = mask_of(w, h, [&](int32_t x, int32_t y) { return bitmap[y * w + x] >= 102; });
    stbtt_FreeBitmap(bitmap, nullptr);
    return mask;
}

// Shared pixels divided by the pixels set in either mask, at the best of nine shifts of up to one
// pixel: 45 shared of 60 gives 0.75. Two empty masks score 0.
float likeness(const GlyphMask& a, const GlyphMask& b) {
    float best = 0.0f;
    for (int32_t dy = -1; dy <= 1; ++dy) {
        for (int32_t dx = -1; dx <= 1; ++dx) {
            int32_t shared = 0, joint = 0;
            const int32_t w = std::max(a.width, b.width + dx) + 1, h = std::max(a.height, b.height + dy) + 1;
            for (int32_t y = -1; y < h; ++y) {
                // Starts at -1 because a shift of -1 puts b's first column there; `at` is
                // therefore asked for positions outside both masks.
                for (int32_t x = -1; x < w; ++x) {
                    const bool p = a.at(x, y), q = b.at(x - dx, y - dy);
                    shared += p && q;
                    joint += p || q;
                }
            }
            if (joint > 0) best = std::max(best, static_cast<float>(shared) / static_cast<float>(joint));
        }
    }
    return best;
}

std::string picture(const GlyphMask& mask) {
    std::ostringstream out;
    for (int32_t y = 0; y < mask.height; ++y) {
        for (int32_t x = 0; x < mask.width; ++x) out << (mask.at(x, y) ? '#' : '.');
        out << '\n';
    }
    return out.str();
}

std::vector<int32_t> text_lines(const WindowPixels& image, int32_t x0, int32_t x1, bool lightToo) {
    std::vector<int32_t> lines;
    int32_t start = -1;
    // Runs one row past the image, where `text` stays false, so a line touching the bottom edge is
    // still closed. Rows 40 to 50 give the centre 45.
    for (int32_t y = 0; y <= image.height; ++y) {
        bool text = false;
        for (int32_t x = x0; y < image.height && x < std::min(x1, image.width) && !text; ++x) {
            const uint8_t* p = image.at(x, y);
            text = (p[0] > 150 && p[0] > p[2] + 60) || (lightToo && std::min({p[0], p[1], p[2]}) > 150);
        }
        if (text && start < 0) start = y;
        if (!text && start >= 0) {
            lines.push_back((start + y - 1) / 2);
            start = -1;
        }
    }
    return lines;
}


GlyphMask font_text(const std::string& fontPath, const std::string& text, float pixels) {
    const std::vector<uint8_t> data = read_entire_file(fontPath);
    stbtt_fontinfo font;
    if (data.empty() || !stbtt_InitFont(&font, data.data(), stbtt_GetFontOffsetForIndex(data.data(), 0))) return {};
    const float scale = stbtt_ScaleForPixelHeight(&font, pixels);
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&font, &ascent, &descent, &gap);
    // stb's descent is negative, hence the sign change below; the added pixels leave a margin
    // around the text.
    const int baseline = static_cast<int>(std::ceil(ascent * scale)) + 2;
    const int height = baseline + static_cast<int>(std::ceil(-descent * scale)) + 4;
    float width = 4.0f;
    // Each byte is taken as one code point, so multi-byte UTF-8 isn't decoded, and no kerning is
    // applied.
    for (char ch : text) {
        int advance = 0, bearing = 0;
        stbtt_GetCodepointHMetrics(&font, static_cast<unsigned char>(ch), &advance, &bearing);
        width += advance * scale;
    }
    const int w = static_cast<int>(std::ceil(width)) + 4;
    std::vector<uint8_t> canvas(static_cast<size_t>(w) * height, 0);
    float pen = 2.0f;
    for (char ch : text) {
        const int code = static_cast<unsigned char>(ch);
        int advance = 0, bearing = 0;
        stbtt_GetCodepointHMetrics(&font, code, &advance, &bearing);
        // The pen's fraction goes into the rasteriser and its whole part into `left`: a pen at
        // 10.6 draws at column 10 with a shift of 0.6.
        const float shift = pen - std::floor(pen);
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        stbtt_GetCodepointBitmapBoxSubpixel(&font, code, scale, scale, shift, 0.0f, &x0, &y0, &x1, &y1);
        const int gw = x1 - x0, gh = y1 - y0;
        const int left = static_cast<int>(std::floor(pen)) + x0, top = baseline + y0;
        if (gw > 0 && gh > 0 && left >= 0 && top >= 0 && left + gw <= w && top + gh <= height) {
            std::vector<uint8_t> glyph(static_cast<size_t>(gw) * gh);
            stbtt_MakeCodepointBitmapSubpixel(&font, glyph.data(), gw, gh, gw, scale, scale, shift, 0.0f, code);
            for (int y = 0; y < gh; ++y) {
                for (int x = 0; x < gw; ++x) {
                    uint8_t& c = canvas[static_cast<size_t>(top + y) * w + left + x];
                    // Neighbouring glyph boxes may overlap; the maximum keeps one from erasing the
                    // other's edge.
                    c = std::max(c, glyph[static_cast<size_t>(y) * gw + x]);
                }
            }
        }
        pen += advance * scale;
    }
    return mask_of(w, height, [&](int32_t x, int32_t y) { return canvas[static_cast<size_t>(y) * w + x] >= 102; });
}

std::optional<int32_t> find_text_line(const WindowPixels& image, int32_t x0, int32_t x1, const std::string& text,
                                      const std::string& fontPath, float least) {
    const GlyphMask wanted = font_text(fontPath, text, 16.0f);
    std::optional<int32_t> found;
    float best = least;
    for (const int32_t y : text_lines(image, x0, x1, true)) {
        // A band of up to 21 rows around the centre, cut at the image's edges.
        const int32_t top = std::max(0, y - 10), bottom = std::min(image.height, y + 11);
        const float alike = likeness(window_glyph(image, x0, top, std::min(x1, image.width), bottom), wanted);
        // `least` itself is enough to match, and on a tie the lower line wins.
        if (alike >= best) best = alike, found = y;
    }
    return found;
}

}  // namespace Mirn::TestUtil
