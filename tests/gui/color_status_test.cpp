// Colour edits, the status dot, the level meter and the further small widgets.

#include <gtest/gtest.h>

#include <vector>

#include "gui/gui_parameters.h"
#include "gui/imgui_harness.h"
#include "gui/imgui_user.h"

namespace Mirn {
namespace {

using TestUtil::ImGuiHarness;

// Googletest builds a new fixture for each test, so every test starts with its own harness. The
// GUI scale is set through a free function and outlives the fixture, which is why tests that
// change it put it back to 1.
class ColourAndStatus : public testing::Test {
protected:
    ImGuiHarness gui;
};

TEST_F(ColourAndStatus, ColourEditsTakeTypedChannels) {
    float rgb[3] = {0, 0, 0};
    Vec4 rgba{0, 0, 0, 1};
    int reported = 0;
    ImVec2 second;
    // Runs once per frame, so reported adds up the return values of all frames. A final sum of 2
    // means that each edit reported its change in a single frame and stayed quiet in the others.
    auto body = [&] {
        reported += MirnColorEdit3("Tint", rgb);
        reported += MirnColorEdit4("Fill", rgba);
        second = ImGui::GetItemRectMin();
    };
    gui.frame(body);
    // Channels are shown as 0..255: the first field of each row.
    gui.typeIntoField(ImVec2(150, 17.5f), "255", body);
    gui.typeIntoField(ImVec2(150, second.y + 9.5f), "51", body);
    // Typed channels are divided by 255: 255 gives 1.0 and 51 gives 0.2.
    EXPECT_EQ(rgb[0], 1.0f);
    EXPECT_FLOAT_EQ(rgba.x, 0.2f);
    EXPECT_EQ(reported, 2);
}

TEST_F(ColourAndStatus, StatusDotSitsNearTheEndOfTheValueColumn) {
    for (float factor : {1.0f, 1.5f}) {
        set_gui_scale(factor);
        ImVec2 dot;
        gui.frame([&] {
            ImGui::Text("Connected");
            MirnStatusDot(ImVec4(0, 1, 0, 1));
            dot = ImGui::GetItemRectMin();
        });
        // The expected value goes through gui_scaled as well, so the check holds at both factors
        // whatever rounding the scaling applies.
        EXPECT_EQ(dot.x, gui_scaled(355));
    }
    set_gui_scale(1.0f);
}

// The filled rectangles a draw list received between two vertex counts (ImGui emits four
// vertices per unrounded rectangle): top, bottom and colour.
struct Quad {
    float top, bottom, left;
    ImU32 colour;
};

std::vector<Quad> quads(int from, int to) {
    std::vector<Quad> out;
    const ImDrawList* list = ImGuiHarness::window()->DrawList;
    // Vertex i is the upper left corner and i + 2 the lower right one. The bound i + 3 < to drops
    // an incomplete group at the end.
    for (int i = from; i + 3 < to; i += 4) {
        const ImDrawVert& a = list->VtxBuffer[i];
        const ImDrawVert& c = list->VtxBuffer[i + 2];
        out.push_back({a.pos.y, c.pos.y, a.pos.x, a.col});
    }
    return out;
}

TEST_F(ColourAndStatus, LevelMeterFillsItsBarsByDecibels) {
    const ImU32 green = IM_COL32(20, 160, 5, 255), yellow = IM_COL32(150, 150, 5, 255), red = IM_COL32(160, 20, 5, 255);
    const ImU32 grey = IM_COL32(62, 62, 62, 255);
    struct Case {
        const char* name;
        float level;
        bool active;
        std::vector<ImU32> colours;  // of the level and peak rectangles, in drawing order
    };
    // Each zone draws a left and a right rectangle, then come the two peak lines. Full scale
    // therefore gives green, yellow and red pairs plus a red peak pair, while 0.1 stays in the
    // green zone and gives one level pair and one peak pair.
    for (const Case& c : std::initializer_list<Case>{
             {"full scale +18 dB", 1.0f, true, {green, green, yellow, yellow, red, red, red, red}},
             {"inactive", 1.0f, false, {grey, grey, grey, grey, grey, grey, grey, grey}},
             {"silence", 0.0f, true, {}},
             {"-20 dB", 0.1f, true, {green, green, green, green}}}) {
        SCOPED_TRACE(c.name);
        int from = 0, to = 0;
        gui.frame([&] {
            // The two vertex counts bracket the meter alone, leaving out what the window itself
            // has drawn.
            from = ImGui::GetWindowDrawList()->VtxBuffer.Size;
            MirnVuMeter(c.level, c.level, c.level, c.level, c.active);
            to = ImGui::GetWindowDrawList()->VtxBuffer.Size;
        });
        std::vector<Quad> drawn = quads(from, to);
        // The frame, the two bar backgrounds first, the frame again last.
        ASSERT_EQ(drawn.size(), 4 + c.colours.size());
        std::vector<ImU32> colours;
        for (size_t i = 3; i + 1 < drawn.size(); ++i) colours.push_back(drawn[i].colour);
        EXPECT_EQ(colours, c.colours);
        if (c.level == 1.0f) {
            // Bars start at y 9 and are 78 high; +18 dB is the top, 0 dB at 18/64 of the height.
            const float zero = 9 + 78.0f * 18 / 64, twelve = 9 + 78.0f * 6 / 64;
            EXPECT_FLOAT_EQ(drawn[3].top, zero);
            EXPECT_FLOAT_EQ(drawn[3].bottom, 87);
            EXPECT_FLOAT_EQ(drawn[5].top, twelve);
            EXPECT_FLOAT_EQ(drawn[5].bottom, zero);
            EXPECT_FLOAT_EQ(drawn[7].top, 9);
            EXPECT_FLOAT_EQ(drawn[7].bottom, twelve);
            EXPECT_FLOAT_EQ(drawn[9].top, 9);  // the peak line, one pixel high
            EXPECT_FLOAT_EQ(drawn[9].bottom, 10);
            EXPECT_FLOAT_EQ(drawn[3].left, 9);   // left bar
            EXPECT_FLOAT_EQ(drawn[4].left, 18);  // right bar
        }
    }
}

TEST_F(ColourAndStatus, SquareButtonsAreIconSized) {
    set_gui_scale(1.5f);
    ImVec2 size, inactive;
    gui.frame([&] {
        MirnSquareButton("+");
        size = ImGui::GetItemRectSize();
        MirnInactiveSquareButton("-");
        inactive = ImGui::GetItemRectSize();
    });
    // 36 pixels is 24 times the scale of 1.5.
    EXPECT_EQ(size.x, 36);
    EXPECT_EQ(size.y, 36);
    EXPECT_EQ(inactive.x, 36);
    set_gui_scale(1.0f);
}

TEST_F(ColourAndStatus, OptionalFloatSwitchesOnAtItsDefaultAndOffToEmpty) {
    Option<float> option;
    int reported = 0;
    auto body = [&] { reported += MirnDragFloatOption("Limit", option, 2.5f, 0.1f); };
    gui.frame(body);
    // The switch sits at x 150 and the number field at x 250, where the field takes input once the
    // option is on.
    gui.click(ImVec2(150, 17.5f), body);
    EXPECT_TRUE(option.hasValue());
    EXPECT_EQ(option.value, 2.5f);
    gui.typeIntoField(ImVec2(250, 17.5f), "4", body);
    EXPECT_EQ(option.value, 4.0f);
    gui.click(ImVec2(150, 17.5f), body);
    EXPECT_FALSE(option.hasValue());
    // Switching off also resets the stored number, so the 4 typed before does not linger. The
    // three reports are on, edit and off.
    EXPECT_EQ(option.value, 0.0f);
    EXPECT_EQ(reported, 3);
}

TEST(GuiParametersRecord, ExpandButtonAsksForTheOppositeOfTheLastState) {
    GuiParameters p;
    EXPECT_EQ(p.expandState, kTreeExpandAll);
    EXPECT_STREQ(p.expandButtonTooltip(), "Close all nodes");
    // A press only records a request. finishExpandRequest then makes it the current state and
    // resets the request, and the next press is worked out from that state.
    p.pressExpandButton();
    EXPECT_EQ(p.expandRequest, kTreeCollapseAll);  // the first press collapses every node
    p.finishExpandRequest();
    EXPECT_EQ(p.expandState, kTreeCollapseAll);
    EXPECT_EQ(p.expandRequest, kTreeExpandNone);
    EXPECT_STREQ(p.expandButtonTooltip(), "Open all nodes");
    p.pressExpandButton();
    EXPECT_EQ(p.expandRequest, kTreeExpandAll);

    int node = 0;
    // The int merely lends a non-null address; the test never reads an Entity through it.
    p.hovered = reinterpret_cast<Entity*>(&node);
    p.drawingDragPreview = p.dropBetween = true;
    p.beginTree();
    EXPECT_EQ(p.hovered, nullptr);
    EXPECT_FALSE(p.drawingDragPreview || p.dropBetween);
}

}  // namespace
}  // namespace Mirn
