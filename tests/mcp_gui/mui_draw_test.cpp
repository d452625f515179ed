// The drawing half of the GUI library against the fake host's call log: shapes, outlines, scale,
// passes and text, with the numbers the frame style's geometry gives.

#include <gtest/gtest.h>

#include "mcp_gui/mui_test_support.h"
#include "projs/mirn_mui/src/draw_api.h"
#include "projs/mirn_mui/src/ui.h"

namespace Mirn::Test {
namespace {

using Mui::FrameStyle;
using Mui::Style;

Style bordered(FrameStyle::Kind kind, float alpha) {
    Style s;
    s.frame_style.kind = kind;
    s.border_width = 2;
    s.border_color.w = alpha;
    return s;
}

// The draw calls of draw_shape for `style` into (x, y, w, h) at `scale` in pass `pass`.
std::vector<std::string> shape_calls(const Style& style, float w, float h, float scale = 1, uint32_t pass = 1,
                                     std::optional<int32_t> fallback = std::nullopt) {
    FakeHost host;
    host.withUpdate([&](MirnPluginUpdateParams* record) {
        const Sdk::UpdateParams update(record);
        Mui::DrawCtx ctx{{}, {}, {}, update, pass, scale};
        Mui::draw_shape(ctx, style, 0, 0, w, h, fallback);
    });
    return calls_with(host, "im_draw");
}

TEST(MuiDraw, RectangleFillIsShortenedOnItsLeftAndTopByTheOutline) {
    EXPECT_EQ(shape_calls(bordered(FrameStyle::Kind::Rectangle, 1), 100, 50),
              (std::vector<std::string>{"im_draw_add_rectangle 51 -26 0 98 48 0.2 0.2 0.2 0.5",
                                        "im_draw_add_rectangle_border 50 -25 0 98 48 2 0.4 0.4 0.4 1"}));
    // An invisible outline is no outline: no border call and no shrinking.
    EXPECT_EQ(shape_calls(bordered(FrameStyle::Kind::Rectangle, 0), 100, 50),
              (std::vector<std::string>{"im_draw_add_rectangle 50 -25 0 100 50 0.2 0.2 0.2 0.5"}));
}

TEST(MuiDraw, ScaleMultipliesSizesAndThicknessButNotCentresOrRounding) {
    Style s = bordered(FrameStyle::Kind::RoundedRectangle, 1);
    s.frame_style.rounding = 0.05f;
    EXPECT_EQ(shape_calls(s, 100, 50, 2),
              (std::vector<std::string>{
                  "im_draw_add_rectangle_rounded 50 -25 0 192 92 0.05 0.2 0.2 0.2 0.5",
                  "im_draw_add_rectangle_border_rounded 50 -25 0 200 100 4 0.05 5 0.4 0.4 0.4 1"}));
}

TEST(MuiDraw, CircleAndHexagonTakeTheirSizeFromTheSmallerAndLargerSide) {
    // C = 40 / 2 - 2 = 18: centre (2 + 18, -2 - 18), radius C / 2 with a band of C.
    EXPECT_EQ(shape_calls(bordered(FrameStyle::Kind::Circle, 1), 100, 40),
              (std::vector<std::string>{"im_draw_add_circle 20 -20 0 9 18 0 0 1 0.2 0.2 0.2 0.5 32",
                                        "im_draw_add_circle 20 -20 0 19 2 0 0 1 0.4 0.4 0.4 1 32"}));
    // R = 100 / 2 - 2 = 48, H = R·√3/2; the first fill vertex is corner (-R, 0) of centre
    // (2 + R, -2 - H) with texture coordinate (0, 0.5); the outline's first is that corner moved
    // by b along the first edge's normal (-√3/2, 1/2).
    EXPECT_EQ(shape_calls(bordered(FrameStyle::Kind::Hexagon, 1), 100, 40),
              (std::vector<std::string>{
                  "im_draw_add_triangles_with_uvs 18 first 2 -43.5692 0 0 0.5 0.2 0.2 0.2 0.5",
                  "im_draw_add_triangles_with_uvs 108 first 0.267948 -42.5692 0 -0.0180422 0.510417 0.4 0.4 0.4 1"}));
    // Without an outline R = 50 and only the fill.
    EXPECT_EQ(shape_calls(bordered(FrameStyle::Kind::Hexagon, 0), 100, 40),
              (std::vector<std::string>{"im_draw_add_triangles_with_uvs 18 first 0 -43.3013 0 0 0.5 0.2 0.2 0.2 0.5"}));
}

TEST(MuiDraw, FrameShaderOnlyInTheMainPassAndBeforeTheFallback) {
    Style s;
    s.frame_shader = Mui::Shader{7};
    EXPECT_EQ(shape_calls(s, 10, 10, 1, 0), (std::vector<std::string>{"im_draw_add_rectangle 5 -5 0 10 10 0.2 0.2 0.2 0.5"}));
    EXPECT_EQ(shape_calls(s, 10, 10, 1, 1, 9),
              (std::vector<std::string>{"im_draw_push_shader 7", "im_draw_add_rectangle 5 -5 0 10 10 0.2 0.2 0.2 0.5",
                                        "im_draw_pop_shader"}));
    Style plain;
    EXPECT_EQ(shape_calls(plain, 10, 10, 1, 1, 9).front(), "im_draw_push_shader 9");
    Style none;
    none.frame_style.kind = FrameStyle::Kind::None;
    EXPECT_TRUE(shape_calls(none, 10, 10).empty());
}

TEST(MuiDraw, TextIsDrawnAndMeasuredWithoutItsTrailingZeros) {
    FakeHost host;
    host.withUpdate([&](MirnPluginUpdateParams* record) {
        const Sdk::UpdateParams update(record);
        const std::string text("abc\0\0", 5);
        const Mui::Vec2 size = Mui::text_size(update, text, 20, 0);
        EXPECT_EQ(size.x, 30);  // the fake host measures 0.5·height per character
        Mui::draw_text(update, 2, text, 0, 0, 30, 20, 20, Mui::Vec4{1, 1, 1, 1}, 3);
        // A zero inside (vehicle data) cuts the text there.
        Mui::text_size(update, std::string("ab\0cd", 5), 10, 0);
    });
    EXPECT_EQ(calls_with(host, "im_draw"),
              (std::vector<std::string>{"im_draw_calc_text_size abc 20 inf 0",
                                        "im_draw_add_text_aligned abc 15 -10 0 60 40 40 0 1 0 1 0 0 0 1 1 1 1 3",
                                        "im_draw_calc_text_size ab 10 inf 0"}));
}

TEST(MuiDraw, DebugBoxesScaleTheirSizesNotTheirCentres) {
    FakeHost host;
    host.withUpdate([&](MirnPluginUpdateParams* record) {
        const Sdk::UpdateParams update(record);
        Mui::DrawCtx ctx{{}, {}, {}, update, 1, 2};
        Style s;
        s.margin = Mui::Sides{1, 1, 1, 1};
        s.padding = Mui::Sides{2, 2, 2, 2};
        Mui::draw_debug_boxes(ctx, 0, 0, s, 10, 6, Mui::Vec2{1, 1});
    });
    EXPECT_EQ(calls_with(host, "im_draw"),
              (std::vector<std::string>{"im_draw_add_rectangle 8 -6 0 32 24 0 1 0 0.2",
                                        "im_draw_add_rectangle 8 -6 0 28 20 0 0 1 0.2",
                                        "im_draw_add_rectangle 8 -6 0 16 8 1 0 0 0.2"}));
}

TEST(MuiDraw, ShapeInsetsOfTheFrameStyles) {
    Style s;
    s.frame_style.kind = FrameStyle::Kind::Circle;
    EXPECT_EQ(s.shape_inset(30, 40), (std::pair<float, float>{10, 5}));
    s.frame_style.kind = FrameStyle::Kind::Hexagon;
    const auto hex = s.shape_inset(30, 40);
    EXPECT_NEAR(hex.first, 13.349365f, 1e-5f);
    EXPECT_EQ(hex.second, 5);
    Style r = bordered(FrameStyle::Kind::Rectangle, 0);
    EXPECT_EQ(r.shape_inset(30, 40), (std::pair<float, float>{0, 0}));
    r.border_color.w = 1;
    EXPECT_EQ(r.shape_inset(30, 40), (std::pair<float, float>{2, 2}));
    r.frame_style.kind = FrameStyle::Kind::None;
    EXPECT_EQ(r.shape_inset(30, 40), (std::pair<float, float>{0, 0}));
}

TEST(MuiDraw, MissingDrawingFunctionsStopTheCallNamingThem) {
    struct Case {
        size_t slot;
        const char* name;
    };
    // A host without the tint names the shader function, as those hosts' users know it.
    for (const Case& c : {Case{1592, "im_draw_push_shader"}, Case{1728, "im_draw_add_rectangle"}}) {
        FakeHost host;
        host.emptyUpdate = {c.slot};
        std::string message;
        host.withUpdate([&](MirnPluginUpdateParams* record) {
            const Sdk::UpdateParams update(record);
            try {
                update.im_draw_set_tint(Mui::Vec4{1, 1, 1, 1}.data());
                update.im_draw_add_rectangle({0, 0, 0}, {1, 1}, Mui::Vec4{}.data());
            } catch (const std::exception& e) {
                message = e.what();
            }
        });
        EXPECT_EQ(message, std::string("This version of Mirn is too old to have the ") + c.name + " function");
    }
}

}  // namespace
}  // namespace Mirn::Test
