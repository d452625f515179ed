// The program's style and its colour modes, against colours worked out by hand: the accent is
// HSV (32 degrees, 0.69, v), i.e. RGB (v, v (1 - 0.69 * 0.4667), v (1 - 0.69)).

#include <gtest/gtest.h>

#include "gui/manager/gui_style.h"

namespace Mirn {
namespace {

// The expected values are computed here without the style code, so an error in its colour
// conversion cannot also hide in the expectation. One test checks sizes and colours of a freshly
// made style, the other applies colour modes in turn to a single style, so each step there starts
// from what the last one left. For v = 0.98, accent gives about (0.98, 0.664, 0.304).
ImVec4 accent(float v) { return ImVec4(v, v * (1.0f - 0.69f * (1.0f - 32.0f / 60.0f)), v * (1.0f - 0.69f), 1.0f); }

// The tolerance is absolute and just above half an 8-bit step (0.5 / 255 = 0.00196), so a channel
// rounded to a byte still passes.
void expect_color(const ImVec4& got, const ImVec4& want) {
    EXPECT_NEAR(got.x, want.x, 2e-3);
    EXPECT_NEAR(got.y, want.y, 2e-3);
    EXPECT_NEAR(got.z, want.z, 2e-3);
    EXPECT_NEAR(got.w, want.w, 2e-3);
}

TEST(GuiStyle, SizesScaleAndColoursFollowTheTable) {
    const ImGuiStyle style = make_gui_style(2.0f);
    EXPECT_FLOAT_EQ(style.WindowPadding.x, 24);
    EXPECT_FLOAT_EQ(style.FramePadding.y, 8);
    EXPECT_FLOAT_EQ(style.ScrollbarRounding, 24);
    EXPECT_FLOAT_EQ(style.WindowRounding, 0);
    struct Case {
        ImGuiCol col;
        ImVec4 want;
    };
    for (const Case& c : {Case{ImGuiCol_Text, accent(0.98f)}, Case{ImGuiCol_WindowBg, ImVec4(0.2f, 0.2f, 0.2f, 1)},
                          Case{ImGuiCol_MenuBarBg, ImVec4(0.165f, 0.165f, 0.165f, 1)},
                          Case{ImGuiCol_FrameBg, ImVec4(1, 1, 1, 0.14f)}, Case{ImGuiCol_HeaderHovered, accent(0.30f)},
                          Case{ImGuiCol_TabActive, accent(0.35f)}, Case{ImGuiCol_Button, ImVec4(0.16f, 0.16f, 0.16f, 1)},
                          Case{ImGuiCol_ScrollbarGrabActive, ImVec4(0.9f, 0.9f, 0.9f, 0.8f)},
                          Case{ImGuiCol_ModalWindowDimBg, ImVec4(0.05f, 0.05f, 0.05f, 0.7f)}}) {
        // Every case fails at the same lines inside expect_color, so the trace adds the colour
        // index that tells them apart.
        SCOPED_TRACE(c.col);
        expect_color(style.Colors[c.col], c.want);
    }
}

TEST(GuiStyle, ColourModesRewriteTheirColoursAndAnUnknownModeNothing) {
    ImGuiStyle style = make_gui_style(1.0f);
    apply_gui_color_mode(style, Config::GuiColorMode::monochrome);
    expect_color(style.Colors[ImGuiCol_Text], ImVec4(0.804f, 0.804f, 0.804f, 1));
    expect_color(style.Colors[ImGuiCol_ButtonHovered], ImVec4(0.25f, 0.25f, 0.25f, 1));
    expect_color(style.Colors[ImGuiCol_WindowBg], ImVec4(0.2f, 0.2f, 0.2f, 1));  // not a mode colour

    // A copy by value, taken while the monochrome colours are in place, so a fallback to the mirn
    // colours would show up as a difference.
    const ImGuiStyle before = style;
    apply_gui_color_mode(style, static_cast<Config::GuiColorMode>(7));
    for (int i = 0; i < ImGuiCol_COUNT; ++i) expect_color(style.Colors[i], before.Colors[i]);

    apply_gui_color_mode(style, Config::GuiColorMode::mirn);
    expect_color(style.Colors[ImGuiCol_Text], accent(0.98f));
    expect_color(style.Colors[ImGuiCol_Separator], ImVec4(0.235f, 0.235f, 0.235f, 1));
}

}  // namespace
}  // namespace Mirn
