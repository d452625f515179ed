// The overlay's embedded fonts: the four published fonts by the family their name tables give,
// the two families in their order, and the icon glyphs of the overlay's buttons present in
// every proportional text style of the installed fonts (and absent from the monospace one).

#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>
#include <cstring>

#include "plugin_sdk_gui/gui_frame.h"
#include "plugins/halvo/halvo_plugin/player/connection_ui/fonts/fonts.h"
#include "plugins/halvo/halvo_plugin/player/connection_ui/style.h"

namespace Mirn::halvo_plugin {
namespace {

uint16_t be16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }
uint32_t be32(std::span<const uint8_t> b, size_t at) { return static_cast<uint32_t>(be16(b, at)) << 16 | be16(b, at + 2); }

// Name `id` of a TrueType file's name table (Windows Unicode records, ASCII letters only).
std::string ttf_name(std::span<const uint8_t> file, uint16_t id) {
    if (file.size() < 12) return "";
    const uint16_t tables = be16(file, 4);
    for (uint16_t t = 0; t < tables; ++t) {
        const size_t entry = 12 + 16u * t;
        if (entry + 16 > file.size() || std::memcmp(&file[entry], "name", 4) != 0) continue;
        const size_t name = be32(file, entry + 8);
        const uint16_t count = be16(file, name + 2), strings = be16(file, name + 4);
        for (uint16_t r = 0; r < count; ++r) {
            const size_t rec = name + 6 + 12u * r;
            if (be16(file, rec) != 3 || be16(file, rec + 6) != id) continue;
            const size_t at = name + strings + be16(file, rec + 10);
            std::string text;
            for (size_t i = 0; i + 1 < be16(file, rec + 8); i += 2) text += static_cast<char>(be16(file, at + i));
            return text;
        }
    }
    return "";
}

TEST(HalvoOverlayFonts, FourPublishedFontsInTwoFamilies) {
    const FontDefinitions d = load_fonts();
    struct Case {
        const char* key;
        const char* family;
    };
    for (const Case& c : {Case{"roboto", "Roboto"}, Case{"roboto_mono", "Roboto Mono"},
                          Case{"forkawesome_icons", "forkawesome"}, Case{"feather_icons", "feather"}}) {
        SCOPED_TRACE(c.key);
        ASSERT_EQ(d.fontData.count(c.key), 1u);
        EXPECT_EQ(ttf_name(d.fontData.at(c.key).bytes, 1), c.family);
        EXPECT_EQ(d.fontData.at(c.key).index, 0);
    }
    EXPECT_EQ(d.families.at(FontFamily::Proportional), (std::vector<std::string>{"roboto", "forkawesome_icons", "feather_icons"}));
    EXPECT_EQ(d.families.at(FontFamily::Monospace), (std::vector<std::string>{"roboto_mono"}));
    // The icons sit 2 points lower than the text.
    EXPECT_EQ(d.fontData.at("feather_icons").tweak.yOffset - d.fontData.at("roboto").tweak.yOffset, 2.0f);
}

TEST(HalvoOverlayFonts, IconGlyphsInTheProportionalStylesOnly) {
    Sdk::PluginGui gui = Sdk::PluginGui::New::createWithoutPainter();
    ASSERT_TRUE(gui);
    const Sdk::PluginGuiScope scope(gui);
    apply_style();
    const TextStyleFonts fonts = install_fonts(load_fonts());
    for (size_t i = 0; i < kTextStyleCount; ++i) {
        const TextStyle style = static_cast<TextStyle>(i);
        SCOPED_TRACE(static_cast<int>(i));
        ASSERT_NE(fonts[i], nullptr);
        EXPECT_EQ(fonts[i]->FontSize, text_style_spec(style).size);
        const bool icons = !text_style_spec(style).monospace;
        for (ImWchar icon : {ImWchar(0xE86A), ImWchar(0xE88F), ImWchar(0xF28D)}) {
            EXPECT_EQ(fonts[i]->FindGlyphNoFallback(icon) != nullptr, icons) << std::hex << icon;
        }
        // Letters come from the text font, Greek and Cyrillic ones too; an emoji from none of them.
        for (ImWchar letter : {ImWchar('Z'), ImWchar(0x00DF), ImWchar(0x0394), ImWchar(0x03C9), ImWchar(0x0416), ImWchar(0x044F),
                               ImWchar(0x0451), ImWchar(0x20AC)}) {
            EXPECT_NE(fonts[i]->FindGlyphNoFallback(letter), nullptr) << std::hex << letter;
        }
        // Every font of the style sits by its tweak, the row's baseline shift included (to whole
        // pixels): text at -0.0333 of the size, icons 2 points lower.
        ASSERT_GE(fonts[i]->ConfigDataCount, 1);
        const float size = text_style_spec(style).size;
        EXPECT_EQ(fonts[i]->ConfigData[0].GlyphOffset.y, std::round(-0.0333f * size));
        if (icons) {
            ASSERT_EQ(fonts[i]->ConfigDataCount, 3);
            EXPECT_EQ(fonts[i]->ConfigData[1].GlyphOffset.y, std::round(2.0f - 0.0333f * size));
        }
        EXPECT_EQ(fonts[i]->FindGlyphNoFallback(0xFFFF), nullptr);
    }
    EXPECT_EQ(ImGui::GetIO().FontDefault, fonts[static_cast<size_t>(TextStyle::Body)]);
}

}  // namespace
}  // namespace Mirn::halvo_plugin
