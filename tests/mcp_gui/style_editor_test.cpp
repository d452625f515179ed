// The frame style editor on the fake host's widgets: what each widget changes, what shows in the
// same frame and what from the next, and what "Reset" restores.

#include <gtest/gtest.h>

#include <algorithm>

#include "mcp_gui/mui_test_support.h"
#include "projs/mirn_mui/src/frame.h"

namespace Mirn::Test {
namespace {

using Mui::Style;

// Runs the editor once; whether it reported a change, and the widget calls it made.
bool edit(FakeHost& host, Style& style) {
    bool changed = false;
    host.withGui([&](MirnPluginGuiParams* record) { changed = style.edit(Sdk::GuiParams(record)); });
    return changed;
}
bool shown(const FakeHost& host, const std::string& prefix) { return !calls_with(host, prefix).empty(); }

TEST(StyleEditor, UntouchedWidgetsChangeNothing) {
    FakeHost host;
    Style style;
    EXPECT_FALSE(edit(host, style));
    EXPECT_EQ(style, Style{});
    EXPECT_EQ(calls_with(host, "combo Frame Style 1 5|").front(),
              "combo Frame Style 1 5|None,Rectangle,RoundedRectangle,Circle,Hexagon");
    EXPECT_TRUE(shown(host, "drag_float Border Width 0 0.01 0 100 %0.3f 1"));
    EXPECT_TRUE(shown(host, "drag_float Text Height 20 0.01 0 1000 %0.3f 1"));
    EXPECT_FALSE(shown(host, "drag_int Glass Frame Passes"));
    EXPECT_FALSE(shown(host, "drag_float2 Shadow Dir"));
}

TEST(StyleEditor, ChoosingRoundedRectangleShowsRoundingAtOnce) {
    FakeHost host;
    host.comboPick = 2;
    Style style;
    EXPECT_TRUE(edit(host, style));
    EXPECT_EQ(style.frame_style.kind, Mui::FrameStyle::Kind::RoundedRectangle);
    EXPECT_EQ(style.frame_style.rounding, 0.05f);
    EXPECT_TRUE(shown(host, "drag_float Rounding 0.05 0.001 0 0 %0.3f 1"));
    // Another shape drops the rounding.
    host.comboPick = 3;
    EXPECT_TRUE(edit(host, style));
    EXPECT_EQ(style.frame_style, (Mui::FrameStyle{Mui::FrameStyle::Kind::Circle, 0, {}}));
}

TEST(StyleEditor, GlassAndShadowCheckboxes) {
    FakeHost host;
    host.checkboxToggles = true;
    Style style;
    style.shadow_scale = 2;
    EXPECT_TRUE(edit(host, style));
    // Glass on: 3 passes, its drag in the same frame; shadow on: (3, -3), its widgets from the
    // next frame on, scale and colour kept; debug toggled too.
    EXPECT_EQ(style.glass_frame, 3);
    EXPECT_TRUE(shown(host, "drag_int Glass Frame Passes 3 0.01 0 5 %.0f"));
    EXPECT_EQ(style.shadow_dir, (Mui::Vec2{3, -3}));
    EXPECT_FALSE(shown(host, "drag_float2 Shadow Dir"));
    EXPECT_EQ(style.shadow_scale, 2);
    EXPECT_TRUE(style.debug);
    host.clearLogs();
    EXPECT_TRUE(edit(host, style));
    // Off again: glass unset, only the shadow direction unset (its widgets were drawn first).
    EXPECT_FALSE(style.glass_frame.has_value());
    EXPECT_TRUE(shown(host, "drag_float2 Shadow Dir 3 -3 0.01 0 0 %.02f"));
    EXPECT_TRUE(shown(host, "drag_float Shadow Scale 2 0.001 0 10 %.2f 1"));
    EXPECT_FALSE(style.shadow_dir.has_value());
    EXPECT_EQ(style.shadow_scale, 2);
}

TEST(StyleEditor, ResetRestoresEveryFieldIncludingThoseWithoutWidgets) {
    FakeHost host;
    host.pressedButtons = {"Reset"};
    Style style;
    style.font = Mui::Font{4};
    style.icon_font = Mui::Font{5};
    style.shader = Mui::Shader{6};
    style.frame_shader = Mui::Shader{7};
    style.hovered_color = Mui::Vec4{1, 0, 0, 1};
    style.align = Mui::Align::Right;
    style.vert_align = Mui::VertAlign::Bottom;
    style.frame_style = Mui::FrameStyle{Mui::FrameStyle::Kind::RoundedRectangle, 0.3f, {}};
    EXPECT_TRUE(edit(host, style));
    EXPECT_EQ(style, Style{});
}

}  // namespace
}  // namespace Mirn::Test
