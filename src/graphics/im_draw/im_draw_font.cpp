/*
 * Turns one or more TrueType buffers into a single atlas texture and a glyph table looked up by
 * code point. createFromMultipleTtf() checks its input, picks the code points each font
 * contributes, packs them together, derives metrics and texture coordinates, and uploads the
 * pixels. The Impl is handed to the font as the last step, so each early return gives back an
 * empty font. The accessors then only read what was built and need a font that loaded.
 */
#include "graphics/im_draw/im_draw_font.h"

#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

#include "utils/checked_cast.h"
#include "utils/log.h"

namespace Mirn {

namespace {

constexpr int32_t kFallbackChar = '?';
constexpr int32_t kMaxAtlasSide = 16384;

// One TrueType buffer with its parsed header and the code points it contributes.
struct FontSource {
    // stb_truetype keeps a pointer into the caller's bytes here, so they must stay in place until
    // loading ends.
    stbtt_fontinfo info{};
    std::vector<int32_t> codePoints;
    // Parallel to codePoints: entry i is the atlas placement of code point i.
    std::vector<stbtt_packedchar> packed;
};

// Rounds up between 64 and the largest atlas side: 10 gives 64, 500 gives 512, 20000 gives 16384.
int32_t next_power_of_two(int32_t v) {
    int32_t p = 64;
    while (p < v && p < kMaxAtlasSide) p *= 2;
    return p;
}

// Rounded away from the baseline, so glyphs never poke out of the line box.
float rounded_metric(int32_t unscaled, float scale) {
    // Adds one unit in the direction of the sign and then cuts the fraction: 12.3 becomes 13 and
    // -3.2 becomes -4. A whole value moves as well, 12 to 13.
    const float v = static_cast<float>(unscaled) * scale;
    return std::trunc(v + (unscaled > 0 ? 1.0f : -1.0f));
}

}  // namespace

struct ImDrawFont::Impl {
    float pixelSize = 0;
    float ascent = 0;
    float descent = 0;
    Texture texture;
    std::vector<ImDrawGlyph> glyphs;  // indexed by code point
    std::vector<bool> present;        // a glyph of its own
    // Copy of the '?' glyph; stays default-constructed when no font supplies one.
    ImDrawGlyph fallback;
};

ImDrawFont::ImDrawFont() = default;
ImDrawFont::~ImDrawFont() = default;
ImDrawFont::ImDrawFont(ImDrawFont&&) noexcept = default;
ImDrawFont& ImDrawFont::operator=(ImDrawFont&&) noexcept = default;

// The ranges at index b belong to the buffer at index b, and earlier buffers win where ranges
// overlap.
ImDrawFont ImDrawFont::createFromMultipleTtf(Slice<const ImDrawTtfData> buffers,
                                             Slice<const Slice<const ImDrawCodePointRange>> ranges, float pixelSize) {
    ImDrawFont font;
    if (buffers.len <= 0) {
        MIRN_LOG_ERROR("No font data provided, not loading fonts");
        return font;
    }
    if (ranges.len <= 0) {
        MIRN_LOG_ERROR("No font ranges provided, not loading fonts");
        return font;
    }
    if (buffers.len != ranges.len) {
        MIRN_LOG_ERROR("Font data/ranges mismatch, not loading fonts");
        return font;
    }
    // Written as a negated comparison so that NaN is refused too.
    if (!(pixelSize > 0) || pixelSize > 1024) {
        MIRN_LOG_ERROR("Font size %f out of range, not loading fonts", static_cast<double>(pixelSize));
        return font;
    }

    auto impl = std::make_unique<Impl>();
    impl->pixelSize = pixelSize;
    std::vector<FontSource> sources(static_cast<size_t>(buffers.len));
    // Starting at '?' makes the tables at least 64 entries long, so the fallback lookup further
    // down stays in bounds even if no code point was taken.
    int32_t maxCodePoint = kFallbackChar;
    int64_t glyphCount = 0;
    // Shared by all fonts of the merge; it also drops repeats from overlapping ranges of one font.
    std::unordered_set<int32_t> taken;
    for (int32_t b = 0; b < buffers.len; ++b) {
        const ImDrawTtfData& data = buffers.data[b];
        FontSource& source = sources[static_cast<size_t>(b)];
        // Null or empty data gets the same -1 as an unreadable font. One such buffer makes the
        // whole merge fail.
        const int offset = data.bytes != nullptr && data.size > 0 ? stbtt_GetFontOffsetForIndex(data.bytes, 0) : -1;
        if (offset < 0 || !stbtt_InitFont(&source.info, data.bytes, offset)) {
            MIRN_LOG_INFO("Error loading fonts");
            return font;
        }
        // Range bounds are 16-bit code points, like the glyph tables of the atlas. Only code
        // points the font has are packed, and none an earlier font of the merge already gave.
        for (const ImDrawCodePointRange& r : ranges.data[b]) {
            // Widened to 32 bits so that the loop can end: a 16-bit counter could never pass a
            // last value of 65535. A range with first above last adds nothing.
            const int32_t first = static_cast<uint16_t>(r.first), last = static_cast<uint16_t>(r.last);
            for (int32_t cp = first; cp <= last; ++cp) {
                if (stbtt_FindGlyphIndex(&source.info, cp) == 0 || taken.count(cp) != 0) continue;
                taken.insert(cp);
                source.codePoints.push_back(cp);
                maxCodePoint = std::max(maxCodePoint, cp);
            }
        }
        glyphCount += static_cast<int64_t>(source.codePoints.size());
    }

    // Square-ish atlas from the glyph area, grown in height until everything fits.
    // Glyphs average about 0.6 of a cell (the line height plus padding) in area.
    const double cell = std::ceil(static_cast<double>(pixelSize)) + 2;
    // For 96 glyphs at 64 pixels the cell is 66, the area about 250906 and its root 500, so the
    // atlas starts 512 wide and 256 high.
    const double area = static_cast<double>(std::max<int64_t>(glyphCount, 1)) * cell * cell * 0.6;
    const int32_t width = next_power_of_two(static_cast<int32_t>(std::sqrt(area)));
    int32_t height = width / 2;
    std::vector<uint8_t> coverage;
    bool packed = false;
    while (!packed && height <= kMaxAtlasSide) {
        // Each attempt starts from a zeroed image, as a failed one may have drawn some of its
        // glyphs already. Only the height changes between attempts.
        coverage.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
        stbtt_pack_context pack{};
        // Stride 0 means tightly packed rows, and the 1 is the padding between glyphs. A failure
        // here leaves the loop with packed still false, which ends in the error below.
        if (!stbtt_PackBegin(&pack, coverage.data(), width, height, 0, 1, nullptr)) break;
        stbtt_PackSetOversampling(&pack, 1, 1);
        packed = true;
        for (FontSource& source : sources) {
            source.packed.assign(source.codePoints.size(), stbtt_packedchar{});
            if (source.codePoints.empty()) continue;
            stbtt_pack_range range{};
            range.font_size = pixelSize;
            // With this array set, stb_truetype takes the code points from it and not from a
            // consecutive range.
            range.array_of_unicode_codepoints = source.codePoints.data();
            range.num_chars = MIRN_CAST(int, source.codePoints.size());
            range.chardata_for_range = source.packed.data();
            if (!stbtt_PackFontRanges(&pack, source.info.data, source.info.fontstart, &range, 1)) packed = false;
        }
        stbtt_PackEnd(&pack);
        if (!packed) height *= 2;
    }
    if (!packed) {
        MIRN_LOG_ERROR("Font atlas of %lld glyphs at %f pixels does not fit %d x %d, not loading fonts",
                       static_cast<long long>(glyphCount), static_cast<double>(pixelSize), width, kMaxAtlasSide);
        return font;
    }

    // Finds the lowest row in use, plus one row of margin, so that the empty bottom of the atlas
    // is not uploaded.
    int32_t usedHeight = 1;
    for (const FontSource& source : sources)
        for (const stbtt_packedchar& pc : source.packed) usedHeight = std::max<int32_t>(usedHeight, pc.y1 + 1);
    // Rounds up to a multiple of 4, so 301 becomes 304, but not beyond the packed height. Rows are
    // stored top down, so the shorter image is simply the front part of coverage.
    usedHeight = std::min(height, (usedHeight + 3) / 4 * 4);

    // The first font gives the line metrics; merged fonts sit on its baseline.
    int ascentUnscaled = 0, descentUnscaled = 0, lineGap = 0;
    stbtt_GetFontVMetrics(&sources[0].info, &ascentUnscaled, &descentUnscaled, &lineGap);
    const float firstScale = stbtt_ScaleForPixelHeight(&sources[0].info, pixelSize);
    impl->ascent = rounded_metric(ascentUnscaled, firstScale);
    impl->descent = rounded_metric(descentUnscaled, firstScale);

    impl->glyphs.assign(static_cast<size_t>(maxCodePoint) + 1, ImDrawGlyph{});
    impl->present.assign(static_cast<size_t>(maxCodePoint) + 1, false);
    // Uses the cropped height, which is the texture's real one; dividing by the packed height
    // would misplace every v coordinate.
    const float invW = 1.0f / static_cast<float>(width), invH = 1.0f / static_cast<float>(usedHeight);
    for (const FontSource& source : sources) {
        for (size_t i = 0; i < source.codePoints.size(); ++i) {
            const int32_t cp = source.codePoints[i];
            const stbtt_packedchar& pc = source.packed[i];
            ImDrawGlyph g;
            g.x0 = pc.xoff;
            // The packer measures y downwards from the baseline; adding the ascent moves the
            // origin to the top of the line. With an ascent of 60, a glyph starting at -47 gets y0
            // = 13.
            g.y0 = pc.yoff + impl->ascent;
            g.x1 = pc.xoff2;
            g.y1 = pc.yoff2 + impl->ascent;
            g.u0 = static_cast<float>(pc.x0) * invW;
            g.v0 = static_cast<float>(pc.y0) * invH;
            g.u1 = static_cast<float>(pc.x1) * invW;
            g.v1 = static_cast<float>(pc.y1) * invH;
            g.advance = pc.xadvance;
            // A glyph without pixels, such as a space, still keeps its advance.
            g.visible = pc.x1 > pc.x0 && pc.y1 > pc.y0;
            impl->glyphs[static_cast<size_t>(cp)] = g;
            impl->present[static_cast<size_t>(cp)] = true;
        }
    }
    if (impl->present[kFallbackChar]) impl->fallback = impl->glyphs[kFallbackChar];

    // White with the coverage in alpha: drawing multiplies in the vertex colour.
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * static_cast<size_t>(usedHeight) * 4);
    // The colour is white even where coverage is 0, so filtering and mip levels blend only alpha
    // and glyph edges do not darken.
    for (size_t p = 0; p < static_cast<size_t>(width) * static_cast<size_t>(usedHeight); ++p) {
        rgba[p * 4 + 0] = 255;
        rgba[p * 4 + 1] = 255;
        rgba[p * 4 + 2] = 255;
        rgba[p * 4 + 3] = coverage[p];
    }
    impl->texture = Texture::create({width, usedHeight}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Mipmap,
                                    TextureWrap::ClampToEdge);
    impl->texture.upload(Slice<const uint8_t>(rgba.data(), MIRN_CAST(int32_t, rgba.size())));
    // Has to follow the upload, since the smaller levels are computed from it.
    impl->texture.generateMipmaps();
    font.impl_ = std::move(impl);
    return font;
}

float ImDrawFont::pixelSize() const { return impl_->pixelSize; }
float ImDrawFont::ascent() const { return impl_->ascent; }
float ImDrawFont::descent() const { return impl_->descent; }
const Texture& ImDrawFont::texture() const { return impl_->texture; }

// The sign is tested before the cast, which would turn a negative code point into a huge index.
// Gaps inside the table have present set to false.
bool ImDrawFont::hasGlyph(int32_t codePoint) const {
    return codePoint >= 0 && static_cast<size_t>(codePoint) < impl_->present.size() &&
           impl_->present[static_cast<size_t>(codePoint)];
}

// The reference points into the Impl, so it holds as long as the font's data does, also across a
// move of the handle.
const ImDrawGlyph& ImDrawFont::glyph(int32_t codePoint) const {
    return hasGlyph(codePoint) ? impl_->glyphs[static_cast<size_t>(codePoint)] : impl_->fallback;
}

}  // namespace Mirn
