#include "gui/manager/gui_fonts.h"

#include <imgui.h>

#include <cmath>
#include <cstdint>

#include "mirn_resources/embedded_files.h"
#include "utils/log.h"

namespace Mirn {

namespace {

// The resource names the fonts are embedded under.
constexpr const char* kTextFont = "DroidSans.ttf";
constexpr const char* kFallbackFont = "DroidSansFallback.ttf";
// Hebrew letters: DejaVu Sans, which the Text entity embeds already, covers the whole block.
constexpr const char* kHebrewFont = "DejaVuSans.ttf";
constexpr const char* kForkAwesomeFont = "forkawesome_webfont.ttf";
constexpr const char* kFeatherFont = "feather_icons.ttf";
constexpr const char* kMaterialIconsFont = "MaterialIcons_Regular.ttf";

// Glyph ranges live until the atlas is built (ImGui keeps the pointers): static tables.
constexpr ImWchar kHebrewRanges[] = {0x0590, 0x05FF, 0};
// Latin-1 (the library's default) and the general punctuation the program's texts use (the
// ellipsis of "Connecting…", dashes, quotes).
constexpr ImWchar kTextRanges[] = {0x0020, 0x00FF, 0x2010, 0x205E, 0};
constexpr ImWchar kForkAwesomeRanges[] = {0xF000, 0xF35F, 0};
// Feather leaves U+E879 out; Material Icons, merged after it, keeps the code points Feather took.
constexpr ImWchar kFeatherRanges[] = {0xE81B, 0xE878, 0xE87A, 0xE92A, 0};
constexpr ImWchar kMaterialIconsRanges[] = {0xE000, 0xEB4C, 0};

// Adds one embedded font with the configuration as it stands; false when the resource is missing.
ImFont* add_font(ImFontAtlas& atlas, const char* resource, float size, const ImFontConfig& config,
                 const ImWchar* ranges) {
    const Slice<const uint8_t> ttf = load_embedded_resource(resource);
    if (ttf.data == nullptr || ttf.len <= 0) {
        MIRN_LOG_ERROR("GUI font \"%s\" is not among the program's resources; its glyphs show as \"?\"", resource);
        return nullptr;
    }
    // ImGui takes the data as mutable but does not write it when the atlas does not own it, and
    // the embedded bytes live for the whole process.
    return atlas.AddFontFromMemoryTTF(const_cast<uint8_t*>(ttf.data), static_cast<int>(ttf.len), size, &config,
                                      ranges);
}

}  // namespace

float gui_font_size(float scale) { return std::floor(16.0f * scale); }

ImFont* build_gui_font_atlas(ImFontAtlas& atlas, float scale) {
    const float size = gui_font_size(scale);
    // One configuration for every call: what a row sets stays in force for the rows after it.
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;
    ImFont* main = add_font(atlas, kTextFont, size, config, kTextRanges);
    if (main == nullptr) return nullptr;
    config.MergeMode = true;
    // Thousands of CJK glyphs: rasterised without horizontal oversampling, which would triple
    // the atlas for no visible gain at this size.
    const int oversample = config.OversampleH;
    config.OversampleH = 1;
    add_font(atlas, kFallbackFont, size, config, atlas.GetGlyphRangesJapanese());
    add_font(atlas, kFallbackFont, size, config, atlas.GetGlyphRangesKorean());
    config.OversampleH = oversample;
    add_font(atlas, kHebrewFont, size, config, kHebrewRanges);
    config.GlyphOffset.x = -6.0f * scale;
    config.GlyphMinAdvanceX = 27.0f * scale;
    config.GlyphMaxAdvanceX = 27.0f * scale;
    add_font(atlas, kForkAwesomeFont, size, config, kForkAwesomeRanges);
    config.GlyphOffset.y = std::floor(scale);
    add_font(atlas, kFeatherFont, size, config, kFeatherRanges);
    config.GlyphOffset.y = std::floor(3.0f * scale);
    add_font(atlas, kMaterialIconsFont, size, config, kMaterialIconsRanges);
    main->Scale = 1.0f;
    return main;
}

}  // namespace Mirn
