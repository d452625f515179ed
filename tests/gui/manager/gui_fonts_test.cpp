// The interface's font atlas built from the fonts embedded in the program: one main font at
// floor(16 x scale) pixels that draws the text, the CJK and Hebrew letters and the icon glyphs of
// Fork Awesome, Feather and Material Icons that the interface's labels use.

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <cstdint>

#include "gui/manager/gui_fonts.h"

namespace Mirn {
namespace {

class GuiFontsTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = ImGui::GetCurrentContext();
        context_ = ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;  // no layout file in the working folder
    }
    void TearDown() override {
        ImGui::DestroyContext(context_);
        ImGui::SetCurrentContext(previous_);
    }
    ImGuiContext* previous_ = nullptr;
    ImGuiContext* context_ = nullptr;
};

TEST_F(GuiFontsTest, TheMainFontDrawsTextLettersAndTheIconGlyphs) {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    ImFont* font = build_gui_font_atlas(atlas, 1.0f);
    ASSERT_NE(font, nullptr);
    ASSERT_TRUE(atlas.Build());
    EXPECT_EQ(atlas.Fonts.Size, 1) << "every file merges into the one main font";
    EXPECT_EQ(font, atlas.Fonts[0]) << "the main font is the library's default font";
    EXPECT_FLOAT_EQ(font->FontSize, 16.0f);
    EXPECT_FLOAT_EQ(font->Scale, 1.0f);
    const ImFontGlyph* question = font->FindGlyphNoFallback('?');
    ASSERT_NE(question, nullptr);
    struct Case {
        const char* what;
        uint32_t codePoint;
    };
    const Case cases[] = {
        {"A", 'A'},
        {"e acute", 0x00E9},
        {"Hebrew alef", 0x05D0},
        {"hiragana a", 0x3042},
        {"kanji sun", 0x65E5},
        {"hangul ga", 0xAC00},
        {"Fork Awesome cogs (Application Settings)", 0xF085},
        {"Fork Awesome text (add menu)", 0xF031},
        {"Material add (Add Child)", 0xE147},
        {"Material delete", 0xE15D},
        {"Material scenes", 0xE3D3},
        {"Material warning", 0xE002},
        {"Material error", 0xE000},
        {"Feather eye (visibility)", 0xE86A},
        {"Feather info (entity menu)", 0xE87F},
        {"header documentation button", 0xE903},
        {"header detach button", 0xE869},
        {"header window close", 0xE8CB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ImFontGlyph* glyph = font->FindGlyphNoFallback(static_cast<ImWchar>(c.codePoint));
        ASSERT_NE(glyph, nullptr);
        EXPECT_TRUE(glyph->Visible);
        EXPECT_FALSE(glyph->U0 == question->U0 && glyph->V0 == question->V0) << "not the \"?\" glyph";
    }
    // The icon fonts keep one advance, so icons line up in columns.
    EXPECT_FLOAT_EQ(font->FindGlyphNoFallback(0xF085)->AdvanceX, 27.0f);
    EXPECT_FLOAT_EQ(font->FindGlyphNoFallback(0xE147)->AdvanceX, 27.0f);
}

// The labels of the Application Settings panel and the System Information popup fit the label
// column (sc(140) from the window's edge, after the window padding of 12) with the interface's
// font, so they are drawn whole; the one longer label is cut at the column and shown whole in its
// tooltip.
TEST_F(GuiFontsTest, SettingsLabelsFitTheLabelColumn) {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    ImFont* font = build_gui_font_atlas(atlas, 1.0f);
    ASSERT_NE(font, nullptr);
    ASSERT_TRUE(atlas.Build());
    const float room = 140.0f - 12.0f;
    auto width = [&](const char* text) { return std::floor(font->CalcTextSizeA(16.0f, 1e9f, 0.0f, text).x + 0.99999f); };
    const char* fitting[] = {"Window Mode", "Rendering Mode", "VSync", "MSAA", "Eye Separation", "Scroll Mode",
                             "Mouse Inverted", "Inhibit Mouse Look", "Invert CAD Puck", "CAD Puck Sensitivity",
                             "GUI Color Mode", "Full Project Files", "No Prompt on Exit", "Auto Template",
                             "Camera Calibration", "Hide GUI on Startup", "HMD Selection", "Enable Crash Uploader",
                             "Shadertoy Host", "Shadertoy Key", "Shadertoy CA File",
                             "Graphics Vendor:", "Graphics Renderer:", "OpenGL Version:", "Framebuffer Size:"};
    for (const char* label : fitting) EXPECT_LE(width(label), room) << label << " is " << width(label) << " px wide";
    EXPECT_GT(width("Shrink View When GUI Visible"), room);
}

TEST_F(GuiFontsTest, SizesFollowTheGuiScale) {
    EXPECT_FLOAT_EQ(gui_font_size(1.0f), 16.0f);
    EXPECT_FLOAT_EQ(gui_font_size(1.25f), 20.0f);
    EXPECT_FLOAT_EQ(gui_font_size(1.5f), 24.0f);
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    ImFont* font = build_gui_font_atlas(atlas, 1.5f);
    ASSERT_NE(font, nullptr);
    ASSERT_TRUE(atlas.Build());
    EXPECT_FLOAT_EQ(font->FontSize, 24.0f);
    EXPECT_FLOAT_EQ(font->FindGlyphNoFallback(0xE147)->AdvanceX, 27.0f * 1.5f);
}

}  // namespace
}  // namespace Mirn
