#pragma once
// Mirn::ImDrawFont: the glyphs of one or more TrueType fonts rasterised at one pixel size into
// one atlas texture, for the text of immediate drawing. The fonts after the first are merged
// into it: their glyphs join the first font's table and sit on its baseline.
//
// Layout units are the pixels of that size F: glyph boxes are relative to the pen, with y
// growing downwards from the top of the line (the baseline lies at the ascent), and a line is
// F high. The atlas is white with the glyph coverage in alpha, so drawing tints it with the
// vertex colour.
//
// An owning handle; empty when building failed. Building and destruction need the render
// thread's GL context; the glyph queries are plain reads.

#include <cstdint>
#include <memory>

#include "graphics/texture/texture.h"
#include "utils/slice.h"

namespace Mirn {

// One TrueType file in memory; the bytes must outlive the font's creation only.
struct ImDrawTtfData {
    const uint8_t* bytes = nullptr;
    int32_t size = 0;
};

// Code points first..last (inclusive) to rasterise. Values are truncated to 16 bits: the atlas
// holds the Basic Multilingual Plane only.
struct ImDrawCodePointRange {
    uint32_t first = 0;
    uint32_t last = 0;
};

// A glyph box in layout pixels relative to the pen (y down from the top of the line) and its
// corners in the atlas texture.
struct ImDrawGlyph {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    float advance = 0;
    bool visible = false;  // false for blanks: nothing to draw
};

class ImDrawFont {
public:
    struct Impl;

    ImDrawFont();
    ~ImDrawFont();
    ImDrawFont(ImDrawFont&&) noexcept;
    ImDrawFont& operator=(ImDrawFont&&) noexcept;

    // One range list per buffer. Logs (error level, naming this function) and returns an empty
    // font for: no buffers ("No font data provided, not loading fonts"), no range lists ("No
    // font ranges provided, not loading fonts"), different counts ("Font data/ranges mismatch,
    // not loading fonts"); a buffer that is not a font gives "Error loading fonts" (info level).
    static ImDrawFont createFromMultipleTtf(Slice<const ImDrawTtfData> buffers,
                                            Slice<const Slice<const ImDrawCodePointRange>> ranges, float pixelSize);

    bool valid() const { return impl_ != nullptr; }
    // F: the pixel size the atlas was built at; the height of one line in layout pixels.
    float pixelSize() const;
    // Of the first font, in layout pixels: ascent above the baseline (positive) and descent
    // below it (negative), each rounded away from the baseline.
    float ascent() const;
    float descent() const;
    const Texture& texture() const;
    // Whether the code point has a glyph of its own in the atlas.
    bool hasGlyph(int32_t codePoint) const;
    // Its glyph, or the fallback glyph ('?') for a code point the atlas lacks.
    const ImDrawGlyph& glyph(int32_t codePoint) const;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
