#include "plugins/halvo/halvo_plugin/player/connection_ui/fonts/fonts.h"

#include <cmath>
#include <cstdio>
#include <imgui.h>
#include <type_traits>

namespace Mirn::halvo_plugin {

namespace {

static_assert(std::is_same_v<ImWchar, uint16_t>, "the ranges below are 16-bit code points, as the library takes them");

// What the atlas rasterises of each file: of the text fonts the blocks that Roboto and Roboto
// Mono carry (Latin with its extensions and IPA, combining marks, Greek, Cyrillic with its
// extensions, punctuation, super- and subscripts, currency, letter-like symbols, number forms,
// arrows and mathematical signs, ligatures, the replacement glyph), so that vehicle names in
// Greek or Cyrillic show their letters; a code point a file lacks is left out of the atlas. Of
// the icon fonts their private-use icons.
constexpr uint16_t kTextRanges[] = {0x0020, 0x052F, 0x1AB0, 0x1AFF, 0x1C80, 0x1C8F, 0x1D00, 0x1FFF, 0x2000, 0x23FF,
                                    0x25A0, 0x25FF, 0x2C60, 0x2C7F, 0x2DE0, 0x2E7F, 0xA640, 0xA69F, 0xA700, 0xA7FF,
                                    0xAB30, 0xAB6F, 0xFB00, 0xFB4F, 0xFE20, 0xFE2F, 0xFFFC, 0xFFFD, 0};
constexpr uint16_t kForkAwesomeRanges[] = {0xF000, 0xF35F, 0};
constexpr uint16_t kFeatherRanges[] = {0xE800, 0xE92A, 0};

constexpr FontTweak kTextTweak{1.0f, 0.0f, 0.0f, -0.0333f};
constexpr FontTweak kIconTweak{1.0f, 0.0f, 2.0f, -0.0333f};  // icons 2 points lower than text

}  // namespace

FontDefinitions load_fonts() {
    FontDefinitions d;
    d.families[FontFamily::Proportional];
    d.families[FontFamily::Monospace];
    d.fontData["roboto"] = FontData{roboto_ttf(), 0, kTextTweak, kTextRanges};
    d.fontData["roboto_mono"] = FontData{roboto_mono_ttf(), 0, kTextTweak, kTextRanges};
    d.fontData["forkawesome_icons"] = FontData{fork_awesome_ttf(), 0, kIconTweak, kForkAwesomeRanges};
    d.fontData["feather_icons"] = FontData{feather_ttf(), 0, kIconTweak, kFeatherRanges};
    auto& proportional = d.families[FontFamily::Proportional];
    proportional.insert(proportional.end(), {"roboto", "forkawesome_icons", "feather_icons"});
    d.families[FontFamily::Monospace].push_back("roboto_mono");
    return d;
}

TextStyleFonts install_fonts(const FontDefinitions& definitions) {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    atlas.Clear();
    atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;  // as high as the glyphs need, no more
    TextStyleFonts fonts{};
    for (size_t i = 0; i < kTextStyleCount; ++i) {
        const TextStyleSpec spec = text_style_spec(static_cast<TextStyle>(i));
        const auto family = definitions.families.find(spec.monospace ? FontFamily::Monospace : FontFamily::Proportional);
        if (family == definitions.families.end()) continue;
        bool merge = false;
        for (const std::string& key : family->second) {
            const auto data = definitions.fontData.find(key);
            if (data == definitions.fontData.end() || data->second.bytes.empty()) continue;
            const FontData& font = data->second;
            ImFontConfig config;
            config.FontDataOwnedByAtlas = false;  // the embedded file stays where it is
            config.FontNo = font.index;
            config.MergeMode = merge;  // later fonts add only the glyphs the earlier ones lack
            // The row's baseline shift moves the glyphs within their row (the library keeps no
            // baseline of its own per font), to whole pixels: a glyph set between pixel rows is
            // drawn blurred.
            config.GlyphOffset = ImVec2(
                0, std::round(font.tweak.yOffset + (font.tweak.yOffsetFactor + font.tweak.baselineOffsetFactor) * spec.size));
            config.GlyphRanges = font.ranges.empty() ? nullptr : font.ranges.data();
            std::snprintf(config.Name, sizeof config.Name, "%s %g", key.c_str(), static_cast<double>(spec.size));
            ImFont* made = atlas.AddFontFromMemoryTTF(const_cast<uint8_t*>(font.bytes.data()),
                                                      static_cast<int>(font.bytes.size()), spec.size * font.tweak.scale,
                                                      &config);
            if (!merge) fonts[i] = made;
            merge = made != nullptr || merge;
        }
    }
    atlas.Build();
    if (fonts[static_cast<size_t>(TextStyle::Body)] != nullptr) {
        ImGui::GetIO().FontDefault = fonts[static_cast<size_t>(TextStyle::Body)];
    }
    return fonts;
}

}  // namespace Mirn::halvo_plugin
