/*
 * Finds the font files a user can pick, loads one into stb_truetype and turns a text into a single
 * 8-bit coverage bitmap. A TextFont has to be loaded before rasterise_text can use it, since the
 * layout reads the stb_truetype state through info(). The rasteriser makes two passes over the
 * decoded code points: the first measures the extent, which fixes the bitmap size or refuses the
 * text, and the second draws each glyph. Both passes share the same advances, kerning and line
 * breaks, so a layout change in one must be made in the other.
 */
#include "entity/text/text_font.h"

#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/platform.h"
#include "utils/checked_cast.h"
#include "utils/path.h"
#include "utils/str.h"

namespace Mirn {

std::vector<std::string> system_font_folders() {
    std::vector<std::string> folders{system_fonts_dir(), "/usr/local/share/fonts/"};
    std::optional<std::string> dataHome = Platform::env_var("XDG_DATA_HOME");
    if (dataHome && !dataHome->empty()) {
        folders.push_back(*dataHome + "/fonts/");
    } else {
        // home_dir() is joined without a separator, so its result has to end in a slash. An empty
        // XDG_DATA_HOME counts as unset.
        folders.push_back(home_dir() + ".local/share/fonts/");
    }
    return folders;
}

std::string font_display_name(const std::string& fileName) {
    std::string name = std::filesystem::path(fileName).stem().string();
    if (name.size() >= 2 && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return name;
}

std::vector<FontEntry> list_system_fonts(const std::vector<std::string>& folders) {
    std::vector<FontEntry> fonts;
    for (const std::string& folder : folders) {
        std::error_code ec;
        if (!std::filesystem::is_directory(folder, ec)) continue;
        std::filesystem::recursive_directory_iterator it(
            folder, std::filesystem::directory_options::skip_permission_denied, ec);
        // The error_code overloads keep an unreadable folder from throwing. An error while
        // advancing ends the walk of this folder only, and the fonts found so far stay in the
        // list.
        for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            // Kept apart from `ec`, so that one entry whose type cannot be read is skipped without
            // ending the loop.
            std::error_code typeError;
            if (!it->is_regular_file(typeError)) continue;
            const std::filesystem::path& path = it->path();
            const std::string extension = path.extension().string();  // case-sensitive on purpose
            if (extension != ".ttf" && extension != ".ttc") continue;
            fonts.push_back(FontEntry{path.lexically_normal().generic_string(), font_display_name(path.filename().string())});
        }
    }
    // Directory order is the file system's: sort by path first so that equal names keep one order.
    std::sort(fonts.begin(), fonts.end(), [](const FontEntry& a, const FontEntry& b) { return a.path < b.path; });
    std::stable_sort(fonts.begin(), fonts.end(), [](const FontEntry& a, const FontEntry& b) { return a.name < b.name; });
    return fonts;
}

// `info` points into `bytes`, so the two must be replaced together. Because Impl lives on the
// heap, moving a TextFont leaves the address handed out by info() unchanged.
struct TextFont::Impl {
    std::vector<uint8_t> bytes;
    stbtt_fontinfo info{};
    bool loaded = false;
};

TextFont::TextFont() : impl_(std::make_unique<Impl>()) {}
// Defined here because unique_ptr needs the complete Impl to destroy it; the header only declares
// it.
TextFont::~TextFont() = default;
TextFont::TextFont(TextFont&&) noexcept = default;
TextFont& TextFont::operator=(TextFont&&) noexcept = default;

bool TextFont::load(std::vector<uint8_t> bytes, int32_t index) {
    // A moved-from TextFont has no Impl; loading makes it usable again.
    if (!impl_) impl_ = std::make_unique<Impl>();
    impl_->bytes = std::move(bytes);
    // Reset before the checks below, so that a refused file cannot leave state pointing into the
    // previous font's bytes.
    impl_->info = stbtt_fontinfo{};
    impl_->loaded = false;
    // stb_truetype is given no length, so the size has to be checked before it reads the header.
    if (impl_->bytes.size() < 12 || index < 0) return false;
    const int offset = stbtt_GetFontOffsetForIndex(impl_->bytes.data(), index);
    if (offset < 0 || static_cast<size_t>(offset) >= impl_->bytes.size()) return false;
    impl_->loaded = stbtt_InitFont(&impl_->info, impl_->bytes.data(), offset) != 0;
    return impl_->loaded;
}

bool TextFont::loaded() const { return impl_ && impl_->loaded; }

int32_t TextFont::fontCount() const {
    if (!impl_ || impl_->bytes.size() < 12) return 0;
    return std::max(0, stbtt_GetNumberOfFonts(impl_->bytes.data()));
}

// Drops the bytes as well, so fontCount() returns 0 afterwards, unlike after a refused load().
void TextFont::clear() { impl_ = std::make_unique<Impl>(); }

const void* TextFont::info() const { return loaded() ? &impl_->info : nullptr; }

std::vector<int32_t> decode_text_code_points(std::string_view text) {
    std::vector<int32_t> out;
    const char* cursor = text.data();
    const char* end = text.data() + text.size();
    int32_t cp = 0;
    while (cursor < end && utf8_decode(&cursor, end, &cp)) out.push_back(cp);
    return out;
}

// The half is truncated before 1 is added: a resolution of 32.4 gives 33, then 16.5, then 16, and
// a margin of 17.
int32_t text_margin(float resolution) { return MIRN_CAST(int32_t, std::ceil(resolution) * 0.5f) + 1; }

namespace {

// For sizes of zero or more: 147 gives 148, and 148 stays 148.
int64_t round_up_to_4(int64_t v) { return (v + 3) / 4 * 4; }

// dst[i] = min(255, dst[i] + src[i]): overlapping glyphs add up. Sixteen bytes at a time where
// SSE2 is there (every x86-64), byte by byte for the rest.
void add_saturating(uint8_t* dst, const uint8_t* src, size_t count) {
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= count; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_adds_epu8(a, b));
    }
#endif
    // Continues where the vector loop stopped: of 35 bytes, the last 3 are added here. Without
    // SSE2 it does all of them.
    for (; i < count; ++i) {
        const int sum = dst[i] + src[i];
        dst[i] = static_cast<uint8_t>(sum > 255 ? 255 : sum);
    }
}

}  // namespace

TextRaster rasterise_text(const TextFont& font, std::string_view text, float resolution, int32_t maxSide) {
    TextRaster out;
    const auto* info = static_cast<const stbtt_fontinfo*>(font.info());
    if (info == nullptr) return out;
    // The negated comparison also catches NaN. Testing the margin against maxSide here keeps the
    // cast in text_margin within range.
    if (!(resolution > 0.0f) || !std::isfinite(resolution) || std::ceil(resolution) * 0.5 + 1 > maxSide) {
        out.refused = true;
        return out;
    }
    out.margin = text_margin(resolution);

    // The scale makes ascent minus descent equal `resolution`. With ascent 1900, descent -500
    // (negative below the baseline), line gap 80 and resolution 120, it is 0.05, so asc is 95,
    // desc is -25 and lineAdvance is 4 + 95 + 25 = 124.
    const float scale = stbtt_ScaleForPixelHeight(info, resolution);
    int ascent = 0, descent = 0, lineGap = 0;
    stbtt_GetFontVMetrics(info, &ascent, &descent, &lineGap);
    const float asc = static_cast<float>(ascent) * scale;
    const float desc = static_cast<float>(descent) * scale;
    out.lineAdvance = static_cast<float>(lineGap) * scale + asc - desc;

    const std::vector<int32_t> codePoints = decode_text_code_points(text);
    if (codePoints.empty()) return out;
    std::vector<TextGlyph>& glyphs = out.glyphs;
    glyphs.reserve(codePoints.size());
    // The font's glyph of every code point, looked up once: metrics, kerning and bitmaps use it.
    std::vector<int> glyphIndex;
    glyphIndex.reserve(codePoints.size());
    for (int32_t cp : codePoints) {
        // A code point the font lacks gives glyph 0, which is measured and drawn like any other.
        const int glyph = stbtt_FindGlyphIndex(info, cp);
        glyphIndex.push_back(glyph);
        int advance = 0, bearing = 0;
        stbtt_GetGlyphHMetrics(info, glyph, &advance, &bearing);
        glyphs.push_back(TextGlyph{cp, static_cast<float>(advance) * scale, static_cast<float>(bearing) * scale, 0});
    }

    // Measure: the widest line (every glyph's advance and kerning counted, the line break's too)
    // and the bottom of the last line.
    const size_t n = glyphs.size();
    float x = glyphs[0].left_bearing;
    float width = 0;
    float baseline = asc;
    float bottom = asc - desc;
    for (size_t j = 0; j < n; ++j) {
        if (j + 1 < n) {
            glyphs[j].kerning =
                static_cast<float>(stbtt_GetGlyphKernAdvance(info, glyphIndex[j], glyphIndex[j + 1])) * scale;
        }
        // With a first bearing of 1, no kerning, two letters advancing 10 each and a line break
        // advancing 4, `next` runs 11, 21, 25, so the line counts as 25 wide.
        const float next = x + glyphs[j].advance + glyphs[j].kerning;
        width = std::max(width, next);
        if (glyphs[j].codepoint == '\n') {
            baseline += out.lineAdvance;
            // A trailing line break adds an empty line to the height. With the metrics above, one
            // line ends at 120; after a break the baseline is 95 + 124 = 219 and the bottom 244.
            bottom = baseline - desc;
            if (j + 1 < n) x = glyphs[j + 1].left_bearing;
        } else {
            x = next;
        }
    }
    out.textWidth = width;
    out.textBottom = bottom;
    // Summed in 64 bits, so that a very long text is compared with maxSide rather than overflowing
    // an int32. A margin of 61 and a width of 25 give 147, rounded up to 148.
    const double w = round_up_to_4(2LL * out.margin + static_cast<int64_t>(std::ceil(static_cast<double>(width))));
    const double h = round_up_to_4(2LL * out.margin + static_cast<int64_t>(std::ceil(static_cast<double>(bottom))));
    if (!(w <= maxSide) || !(h <= maxSide)) {
        out.refused = true;
        return out;
    }
    out.width = MIRN_CAST(int32_t, w);
    out.height = MIRN_CAST(int32_t, h);
    const size_t rowBytes = static_cast<size_t>(out.width);
    // The allocator leaves these bytes uninitialised, so each row must pass through clear_rows_to
    // before it is read or added to.
    out.pixels.resize(rowBytes * static_cast<size_t>(out.height));
    // Rows are cleared in order just before a glyph first reaches them (lines run downwards).
    int64_t cleared = 0;
    // `cleared` only grows, so a row that already holds glyph pixels is not wiped when a later
    // glyph reaches it.
    auto clear_rows_to = [&](int64_t end) {
        if (end <= cleared) return;
        std::memset(out.pixels.data() + static_cast<size_t>(cleared) * rowBytes, 0,
                    static_cast<size_t>(end - cleared) * rowBytes);
        cleared = end;
    };

    // Rasterise: the first line starts at the margin without a bearing, later lines after the
    // bearing of their first glyph.
    x = static_cast<float>(out.margin);
    float y = static_cast<float>(out.margin) + asc;
    for (size_t j = 0; j < n; ++j) {
        const TextGlyph& g = glyphs[j];
        if (g.codepoint == '\n') {
            x = static_cast<float>(out.margin) + (j + 1 < n ? glyphs[j + 1].left_bearing : 0.0f);
            y += out.lineAdvance;
            continue;
        }
        int gw = 0, gh = 0, xoff = 0, yoff = 0;
        // The fractional part of the position goes into the glyph's shape and the whole part into
        // its place in the bitmap: x = 73.25 renders with a shift of 0.25 and is placed from
        // column 73 plus xoff. A glyph without an outline, such as a space, gives no bitmap but
        // still advances x.
        unsigned char* bitmap = stbtt_GetGlyphBitmapSubpixel(info, scale, scale, x - std::floor(x), y - std::floor(y),
                                                             glyphIndex[j], &gw, &gh, &xoff, &yoff);
        if (bitmap != nullptr) {
            // The glyph's rows and columns that fall inside the bitmap; the rest is clipped.
            const int64_t left = static_cast<int64_t>(x) + xoff;
            const int64_t top = static_cast<int64_t>(y) + yoff;
            // A glyph 10 columns wide with left = -3 starts at its own column 3, which lands in
            // bitmap column 0.
            const int64_t gx0 = std::max<int64_t>(0, -left), gx1 = std::min<int64_t>(gw, out.width - left);
            const int64_t gy0 = std::max<int64_t>(0, -top), gy1 = std::min<int64_t>(gh, out.height - top);
            // Has to come before the loop, because add_saturating reads the destination bytes.
            clear_rows_to(top + gy1);
            for (int64_t gy = gy0; gy < gy1; ++gy) {
                uint8_t* row = out.pixels.data() + static_cast<size_t>(top + gy) * rowBytes;
                add_saturating(row + left + gx0, bitmap + static_cast<size_t>(gy) * static_cast<size_t>(gw) + gx0,
                               static_cast<size_t>(gx1 - gx0));
            }
            stbtt_FreeBitmap(bitmap, nullptr);
        }
        x += g.advance + g.kerning;
    }
    // Clears the rows no glyph reached, such as the bottom margin, or the whole bitmap for a text
    // of spaces.
    clear_rows_to(out.height);
    return out;
}

}  // namespace Mirn
