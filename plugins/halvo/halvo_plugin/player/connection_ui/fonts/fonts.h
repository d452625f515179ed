#pragma once
// The overlay's fonts, carried inside the plug-in: Roboto and Roboto Mono for text, Fork Awesome
// and Feather for icons. load_fonts describes them (font data by key, families as ordered key
// lists, a glyph taken from the first font of its family that has it); install_fonts turns the
// description into the GUI context's fonts, one per text style, icon fonts merged into the text
// font of their family. Nothing is read from disk; the GUI library's own font is never used.
//
// Threads: the caller's, with the overlay's GUI context current (install_fonts).

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "plugins/halvo/halvo_plugin/player/connection_ui/style.h"

struct ImFont;

namespace Mirn::halvo_plugin {

// How a font's glyphs sit: scale; downward shift as a fraction of the size; downward shift in
// points; the row's baseline shift as a fraction of the size (the same for every font here: the
// whole row's glyphs move by it, text and icons alike).
struct FontTweak {
    float scale = 1.0f;
    float yOffsetFactor = 0.0f;
    float yOffset = 0.0f;
    float baselineOffsetFactor = -0.0333f;
};

struct FontData {
    std::span<const uint8_t> bytes;  // the embedded file, read-only, never copied
    int32_t index = 0;               // face inside the file
    FontTweak tweak;
    std::span<const uint16_t> ranges;  // code point pairs (first, last) taken from it, 0-terminated
};

enum class FontFamily { Proportional, Monospace };

struct FontDefinitions {
    std::map<std::string, FontData> fontData;
    std::map<FontFamily, std::vector<std::string>> families;
};

// "roboto", "roboto_mono", "forkawesome_icons", "feather_icons"; proportional: roboto, then the
// two icon fonts; monospace: roboto_mono alone.
FontDefinitions load_fonts();

// One font per text style, built into the current context's atlas (replacing what it held).
using TextStyleFonts = std::array<ImFont*, kTextStyleCount>;
TextStyleFonts install_fonts(const FontDefinitions& definitions);

// The embedded files.
std::span<const uint8_t> roboto_ttf();
std::span<const uint8_t> roboto_mono_ttf();
std::span<const uint8_t> fork_awesome_ttf();
std::span<const uint8_t> feather_ttf();

}  // namespace Mirn::halvo_plugin
