#pragma once
// The TrueType side of the Text entity: the list of font files it offers (FontEntry, scanned from
// the system's font folders), one loaded font (TextFont: the file's bytes and stb_truetype's
// state over them), and the CPU rasterisation of a whole text into one 8-bit coverage bitmap
// (rasterise_text), laid out with the font's metrics and kerning. No glyph atlas: every rebuild
// rasterises the complete text again.
//
// Pure CPU, no GL; a TextFont is used by one thread at a time (the render thread in the entity).
// The trap: stb_truetype's state points into the font's bytes, so TextFont keeps both together
// and is movable but not copyable.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Mirn {

struct FontEntry {
    std::string path;  // full path of the file
    std::string name;  // display name: the file name without folder and extension
};

// The folders scanned for fonts on this platform: the system's font folder, /usr/local/share/fonts
// and "fonts" under the XDG data home ($XDG_DATA_HOME, else ~/.local/share).
std::vector<std::string> system_font_folders();

// The display name of a font file name ("arial.ttf" -> "Arial"): the name without extension, its
// first character upper-cased when the name has at least two characters and begins with a
// lower-case ASCII letter.
std::string font_display_name(const std::string& fileName);

// Every file under the folders (recursively; folders that do not exist are skipped) whose
// extension is exactly "ttf" or "ttc" (lower case), sorted by name in byte order; equal names
// stay as separate entries (in path order).
std::vector<FontEntry> list_system_fonts(const std::vector<std::string>& folders);

class TextFont {
public:
    TextFont();
    ~TextFont();
    TextFont(TextFont&&) noexcept;
    TextFont& operator=(TextFont&&) noexcept;

    // Takes the bytes of a font file and initialises font `index` of it; false (and nothing
    // loaded) when stb_truetype refuses the data or the index. The bytes are kept either way, so
    // fontCount() answers for the file.
    bool load(std::vector<uint8_t> bytes, int32_t index);
    bool loaded() const;
    // Fonts in the kept file: 1 for a plain TrueType file, the collection's count for a .ttc,
    // 0 for bytes that are no font.
    int32_t fontCount() const;
    void clear();

    // For the layout: the stb_truetype state (stbtt_fontinfo*), null until loaded.
    const void* info() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// One decoded code point of a text, distances in pixels at the layout's scale.
struct TextGlyph {
    int32_t codepoint = 0;
    float advance = 0;
    float left_bearing = 0;
    float kerning = 0;  // towards the next code point; 0 for the last one
};

// The code points of UTF-8 text up to its end or its first invalid sequence (overlong form,
// surrogate, value above U+10FFFF, stray continuation byte, cut-off sequence).
std::vector<int32_t> decode_text_code_points(std::string_view text);

// Bytes whose storage is not zero-filled when made: the rasteriser clears each row just before
// the first glyph reaches it, while the row is still in the cache.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    using std::allocator<T>::allocator;
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using TextPixels = std::vector<uint8_t, UninitialisedAllocator<uint8_t>>;

struct TextRaster {
    // The bitmap would exceed the largest side asked for, or the resolution is not a positive
    // number: nothing was rasterised.
    bool refused = false;
    int32_t margin = 0;  // pixels of empty border on every side
    int32_t width = 0;   // bitmap size; 0 x 0 for a text without code points
    int32_t height = 0;
    TextPixels pixels;  // width x height coverage bytes, row 0 at the top of the text
    float lineAdvance = 0;        // pixels from one baseline to the next
    float textWidth = 0;          // the widest line's extent in pixels, margin excluded
    float textBottom = 0;         // the last line's bottom below the top of the text
    std::vector<TextGlyph> glyphs;
};

// The margin of a rebuild: integer part of ceil(resolution) / 2, plus 1 (128 px gives 65).
int32_t text_margin(float resolution);

// Lays the text out at a pixel height of `resolution` and rasterises it: sides of 2 x margin plus
// the text's extent, rounded up to multiples of 4. Glyph pixels that would fall outside the bitmap
// are clipped; overlapping glyphs add up, saturating at 255. A side above `maxSide` (the GL
// texture size limit) refuses the text before anything is allocated.
TextRaster rasterise_text(const TextFont& font, std::string_view text, float resolution, int32_t maxSide);

}  // namespace Mirn
