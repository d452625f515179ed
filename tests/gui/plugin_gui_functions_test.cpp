// The plug-in GUI block: every slot filled, and the widgets reached through the table in real
// ImGui frames as a plug-in would call them.

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gui/imgui_harness.h"
#include "gui/plugin_gui_functions.h"
#include "graphics/log_capture.h"

namespace Mirn {
namespace {

using TestUtil::ImGuiHarness;

// Exercises the table of GUI functions handed to plug-ins, calling each widget through its slot
// and not through the host's own names. This helper builds a fresh table, which the tests copy
// into a local and use inside harness frames. The single tests cover the placement of the table in
// the larger parameter record, clamping, failing getters, bad arguments and the clean-up of open
// tree nodes. The last test walks a list of cases, one per slot, and compares the slots it reached
// with the size of the table.
MirnPluginGuiFunctions filled() {
    MirnPluginGuiFunctions block;
    // Zeroing first makes a slot that the fill function forgets show up as null instead of as a
    // stray value.
    std::memset(&block, 0, sizeof block);
    fill_plugin_gui_functions(block);
    return block;
}

// The value field of a labelled row whose label is at the top of the test window, row `row`.
ImVec2 value_field(int row) { return ImVec2(140 + 40, 8 + 9.5f + 23.0f * static_cast<float>(row)); }

TEST(PluginGuiFunctions, EverySlotIsFilled) {
    const MirnPluginGuiFunctions block = filled();
    // The table is read as a plain array of pointers. That works as long as it holds nothing but
    // pointer-sized slots; a member of another size would upset this loop and the slot count at
    // the end of the file.
    const void* const* slots = reinterpret_cast<const void* const*>(&block);
    for (size_t i = 0; i < sizeof block / sizeof(void*); ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i;
    // The gui phase record gets the same block at its byte 184, and nothing else of it changes.
    auto params = std::make_unique<MirnPluginGuiParams>();
    // The whole record starts at zero, so any byte written outside the table can be found
    // afterwards.
    std::memset(params.get(), 0, sizeof *params);
    fill_plugin_gui_table(*params);
    const auto* bytes = reinterpret_cast<const unsigned char*>(params.get());
    EXPECT_EQ(std::memcmp(bytes + 184, &block, sizeof block), 0);
    for (size_t i = 0; i < sizeof *params; ++i) {
        // Bytes from 184 up to the end of the table belong to the slots. The rest must still be
        // zero, which catches a fill that writes too far or at a shifted offset.
        if (i < 184 || i >= 184 + sizeof block) { ASSERT_EQ(bytes[i], 0) << "byte " << i; }
    }
}

TEST(PluginGuiFunctions, DragsAndTextThroughTheTable) {
    const MirnPluginGuiFunctions gui = filled();
    ImGuiHarness harness;
    int32_t count = 5;
    float gain = 1.0f;
    char name[16] = "cam";
    bool changedInt = false;
    auto body = [&] {
        // The slot is called before the || is evaluated further, so the widget is drawn in each
        // frame and a change seen in one frame is not lost in the next.
        changedInt = gui.drag_int("Count", &count, 1.0f, 0, 10, "%.0f items") || changedInt;
        gui.drag_float("Gain", &gain, 0.1f, 0.0f, 2.0f, "%.2f", 1.0f);
        gui.input_text("Name", name, sizeof name);
    };
    // Five steps of 20 pixels at speed 1 would add 100 to the starting 5, far past the upper
    // limit.
    harness.drag(value_field(0), 20, 5, body);
    EXPECT_TRUE(changedInt);
    EXPECT_EQ(count, 10);  // clamped to the range
    harness.typeIntoField(value_field(1), "7", body);
    EXPECT_FLOAT_EQ(gain, 2.0f);  // typed values are clamped too
    harness.click(value_field(2), body);
    // The cursor has to stand at the end before typing, otherwise the new text could land inside
    // or replace "cam".
    harness.pressKey(GLFW_KEY_END, body);
    harness.typeText(" 2");
    // The typed characters need a frame of their own to reach the field before Enter finishes the
    // edit.
    harness.frame(body);
    harness.pressKey(GLFW_KEY_ENTER, body);
    EXPECT_STREQ(name, "cam 2");
    // The int format was turned into one for integers: the field shows "10 items".
    EXPECT_EQ(harness.fieldText(value_field(0), body), "10");
}

TEST(PluginGuiFunctions, ComboGetterThatFailsShowsNoText) {
    const MirnPluginGuiFunctions gui = filled();
    ImGuiHarness harness;
    int32_t current = 0;
    int asked = 0;
    // The getter is a plain C function pointer, so it cannot capture anything. The counter reaches
    // it through the user data pointer, which the table passes back on each call.
    struct User {
        int* asked;
    } user{&asked};
    auto getter = [](void* data, int32_t index, const char** text) {
        ++*static_cast<User*>(data)->asked;
        EXPECT_EQ(*text, nullptr);  // preset by the host
        // A failing getter leaves the text pointer null. The combo has to cope with that entry and
        // still offer the one after it, which is picked below.
        if (index == 1) return false;
        *text = index == 0 ? "zero" : "two";
        return true;
    };
    auto body = [&] { gui.combo("Pick", &current, getter, &user, 3); };
    harness.frame(body);
    EXPECT_GT(asked, 0);
    harness.chooseComboItem(ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {"Pick", "##combo"}), 2, "two", body);
    EXPECT_EQ(current, 2);
}

TEST(PluginGuiFunctions, LogarithmicDragWithoutARangeWarnsAndDragsLinearly) {
    const MirnPluginGuiFunctions gui = filled();
    ImGuiHarness harness;
    TestUtil::CountingLogCapture log;
    float value = 1.0f;
    // Minimum and maximum are both 0, which means no range, while the power of 2 asks for a
    // logarithmic drag. Such a drag needs a range to work in, so the slot logs a warning and falls
    // back to a linear one.
    harness.drag(value_field(0), 10, 3, [&] { gui.drag_float("Power", &value, 0.1f, 0.0f, 0.0f, "%.3f", 2.0f); });
    // The message may come once per frame drawn, so the test asks for at least one and not for an
    // exact count.
    EXPECT_GE(log.count("plugin dragFloat: power != 1.0f which signals logarithmic input"), 1);
    // Three steps of 10 pixels at 0.1 per pixel add 3, so the value ends near 4. The tolerance
    // leaves room for rounding to the shown decimals.
    EXPECT_NEAR(value, 1.0f + 3 * 10 * 0.1f, 0.05f);  // linear: speed per pixel
}

TEST(PluginGuiFunctions, OpenTreeNodesAreClosedAfterACrash) {
    const MirnPluginGuiFunctions gui = filled();
    ImGuiHarness harness;
    harness.frame([&] {
        // A new tree node starts closed, and a closed one returns false and pushes nothing.
        // Forcing it open is what puts a level on the stack.
        ImGui::SetNextItemOpen(true);
        ASSERT_TRUE(gui.tree_node("outer"));
        ImGui::SetNextItemOpen(true);
        ASSERT_TRUE(gui.tree_node("inner"));
        EXPECT_EQ(open_plugin_tree_nodes(), 2);
        // Taken while both nodes are open, so the clean-up must bring ImGui's own depth down by
        // exactly two, not just reset the plug-in counter.
        const int depth = ImGuiHarness::window()->DC.TreeDepth;
        close_open_plugin_tree_nodes();  // as after a crashed GUI callback
        EXPECT_EQ(ImGuiHarness::window()->DC.TreeDepth, depth - 2);
        EXPECT_EQ(open_plugin_tree_nodes(), 0);
    });
}

TEST(PluginGuiFunctions, BadArgumentsDoNothing) {
    const MirnPluginGuiFunctions gui = filled();
    ImGuiHarness harness;
    harness.frame([&] {
        float values[3] = {-1, -2, -3};
        // The layout cursor moves down whenever an item is placed, so an unchanged position after
        // the bad calls shows that they left no trace in the window.
        const int items = ImGuiHarness::window()->DC.CursorPos.y;
        // Each call from here to the cursor check spoils one argument: a null label, null data, a
        // count of 0 or a null colour. The slots must return early, and those with a result must
        // report false.
        gui.graph(nullptr, values, 3, 0, 0);
        gui.graph("Graph", nullptr, 3, 0, 0);
        gui.graph("Graph", values, 0, 0, 0);
        EXPECT_FALSE(gui.button(nullptr));
        EXPECT_FALSE(gui.checkbox("Box", nullptr));
        EXPECT_FALSE(gui.input_text("Text", nullptr, 4));
        gui.label(nullptr);
        gui.text_colored(nullptr, "x");
        EXPECT_EQ(static_cast<int>(ImGuiHarness::window()->DC.CursorPos.y), items);  // nothing laid out
        // A scale of 0 to 0 asks for the range to be taken from the data, which here lies entirely
        // below zero.
        gui.graph("Graph", values, 3, 0, 0);  // all negative: scaled to the data
        gui.inactive_combo("Inactive");
        gui.label("shown##hidden %d", 3);
        EXPECT_GT(static_cast<int>(ImGuiHarness::window()->DC.CursorPos.y), items);
    });
}

// Every one of the 30 slots, called through the C block as a plug-in calls it, in real frames
// with synthetic input: the value behind each widget changes (or the slot's effect shows), and
// the table below reaches each slot exactly once.
TEST(PluginGuiFunctions, EverySlotWorksThroughTheBlock) {
    const MirnPluginGuiFunctions gui = filled();
    constexpr float kRow = 8 + 9.5f;  // centre of the first row's frame
    const ImVec2 field(140 + 20, kRow);  // inside the first component of the value column

    // The starting values of one case. The array elements are equal and inside the ranges used
    // below, so a change in either direction, or in the wrong component, can be seen.
    struct Values {
        int32_t ints[5] = {10, 10, 10, 10, 10};
        float floats[5] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
        float colour[4] = {0.5f, 0.5f, 0.5f, 0.5f};
        int32_t current = 0;
        bool box = false;
        char text[16] = "ab";
        bool result = false;  // the slot's bool result, or what the case observed
        float observed = 0;
    };
    // Selects how the loop at the end feeds input to the slot. With none the body is just drawn,
    // apart from the combo, which is picked by its ID.
    enum class Input { drag, click, type, typeIntoField, hover, none };
    // One slot with the input it needs. The body runs once in each frame and must therefore keep
    // an earlier true result, while the check runs a single time after the last frame. The offset
    // identifies the slot in failure messages and in the coverage count.
    struct Case {
        size_t offset;
        Input input;
        ImVec2 at;
        std::function<void(Values&)> body;
        std::function<void(const Values&)> check;
    };
    // Makes the check for an integer drag of n components. n is captured by value because the
    // returned lambda outlives this call. With n = 1 the loop is empty and just the first value is
    // tested.
    auto changedInts = [](int n) {
        return [n](const Values& v) {
            EXPECT_TRUE(v.result);
            for (int i = 1; i < n; ++i) EXPECT_EQ(v.ints[i], 10) << "only the dragged component changes";
            EXPECT_GT(v.ints[0], 10);
        };
    };
    auto changedFloats = [](const Values& v) {
        EXPECT_TRUE(v.result);
        EXPECT_GT(v.floats[0], 0.5f);
    };
    // The array drags share one parameter list, so a generic lambda can take any of their function
    // pointers. The pointer is copied into the returned body, which runs long after this call has
    // ended. The float version below works in the same way.
    auto dragInts = [&](auto slot) {
        return [slot](Values& v) { v.result = slot("Ints", v.ints, 1.0f, 0, 100, "%.0f") || v.result; };
    };
    auto dragFloats = [&](auto slot) {
        return [slot](Values& v) { v.result = slot("Floats", v.floats, 0.01f, 0.0f, 10.0f, "%.2f") || v.result; };
    };
    // Static storage lets lambdas without captures use these arrays, which the combo getter needs
    // to convert to a C function pointer.
    static const float kColour[4] = {0.25f, 0.75f, 0.5f, 1.0f};
    static const char* const kItems[] = {"zero", "one", "two"};
    const std::vector<Case> cases = {
        {offsetof(MirnPluginGuiFunctions, label), Input::none, {},
         [&](Values& v) {
             gui.label("shown %d##hidden %d", 7);
             v.observed = ImGui::GetItemRectSize().x;
         },
         [](const Values& v) { EXPECT_FLOAT_EQ(v.observed, 7 * 7); }},  // "shown 7", 7 pixels a glyph
        {offsetof(MirnPluginGuiFunctions, button), Input::click, ImVec2(20, kRow),
         [&](Values& v) { v.result = gui.button("Press") || v.result; }, [](const Values& v) { EXPECT_TRUE(v.result); }},
        {offsetof(MirnPluginGuiFunctions, inactive_button), Input::click, ImVec2(20, kRow),
         [&](Values& v) { v.result = gui.inactive_button("Press") || v.result; },
         [](const Values& v) { EXPECT_TRUE(v.result); }},
        {offsetof(MirnPluginGuiFunctions, combo), Input::none, {},
         [&](Values& v) {
             auto getter = [](void*, int32_t i, const char** text) {
                 *text = kItems[i];
                 return true;
             };
             v.result = gui.combo("Pick", &v.current, getter, nullptr, 3) || v.result;
         },
         [](const Values& v) {
             EXPECT_TRUE(v.result);
             EXPECT_EQ(v.current, 2);
         }},
        {offsetof(MirnPluginGuiFunctions, inactive_combo), Input::none, {},
         [&](Values& v) {
             gui.inactive_combo("Greyed");
             // The last item is expected to be the whole row: the label column from the padding at
             // 8 to 140, then a box 235 wide, 367 pixels together.
             v.observed = ImGui::GetItemRectSize().x;
         },
         [](const Values& v) { EXPECT_FLOAT_EQ(v.observed, 140 - 8 + 235); }},  // a whole row: label and box
        {offsetof(MirnPluginGuiFunctions, slider_int), Input::click, ImVec2(140 + 200, kRow),
         [&](Values& v) { v.result = gui.slider_int("Slider", v.ints, 0, 100, "%.0f") || v.result; },
         [](const Values& v) {
             EXPECT_TRUE(v.result);
             // The click lands 200 pixels into a box 235 wide, roughly 85 percent of the way, so a
             // range of 0 to 100 gives a value well above the middle.
             EXPECT_GT(v.ints[0], 50);  // a click far right of the middle
         }},
        {offsetof(MirnPluginGuiFunctions, slider_float), Input::click, ImVec2(140 + 200, kRow),
         [&](Values& v) { v.result = gui.slider_float("Slider", v.floats, 0.0f, 1.0f, "%.2f") || v.result; },
         changedFloats},
        {offsetof(MirnPluginGuiFunctions, slider_float_default_format), Input::typeIntoField, field,
         [&](Values& v) { v.result = gui.slider_float_default_format("Slider", v.floats, 0.0f, 1.0f) || v.result; },
         [](const Values& v) {
             EXPECT_TRUE(v.result);
             EXPECT_FLOAT_EQ(v.floats[0], 1.0f);  // "7" typed, clamped to the range
         }},
        {offsetof(MirnPluginGuiFunctions, checkbox), Input::click, ImVec2(140 + 9, kRow),
         [&](Values& v) { v.result = gui.checkbox("Box", &v.box) || v.result; },
         [](const Values& v) {
             EXPECT_TRUE(v.result);
             EXPECT_TRUE(v.box);
         }},
        {offsetof(MirnPluginGuiFunctions, tree_node), Input::click, ImVec2(40, 14),
         [&](Values& v) {
             // The node begins closed, so this branch is entered in the frames after the click has
             // opened it. The pop belongs inside the branch: a closed node pushed no level to
             // remove.
             if (gui.tree_node("Node")) {
                 v.result = true;
                 v.observed = static_cast<float>(open_plugin_tree_nodes());
                 gui.tree_pop();
             }
         },
         [](const Values& v) {
             EXPECT_TRUE(v.result);
             EXPECT_EQ(v.observed, 1);
             // The counter must be back at zero once the node was popped, or a later clean-up
             // would try to close a node that is no longer there.
             EXPECT_EQ(open_plugin_tree_nodes(), 0);
         }},
        {offsetof(MirnPluginGuiFunctions, tree_pop), Input::none, {},
         [&](Values& v) {
             ImGui::SetNextItemOpen(true);
             const int depth = ImGuiHarness::window()->DC.TreeDepth;
             if (gui.tree_node("Node")) gui.tree_pop();
             // Push and pop in the same frame have to cancel out, so the depth is compared with
             // the one read before the node was opened.
             v.result = ImGuiHarness::window()->DC.TreeDepth == depth;
         },
         [](const Values& v) {
             EXPECT_TRUE(v.result);
             EXPECT_EQ(open_plugin_tree_nodes(), 0);
         }},
        {offsetof(MirnPluginGuiFunctions, drag_int), Input::drag, field, dragInts(gui.drag_int), changedInts(1)},
        {offsetof(MirnPluginGuiFunctions, drag_int2), Input::drag, field, dragInts(gui.drag_int2), changedInts(2)},
        {offsetof(MirnPluginGuiFunctions, drag_int3), Input::drag, field, dragInts(gui.drag_int3), changedInts(3)},
        {offsetof(MirnPluginGuiFunctions, drag_int4), Input::drag, field, dragInts(gui.drag_int4), changedInts(4)},
        {offsetof(MirnPluginGuiFunctions, drag_int5), Input::drag, field, dragInts(gui.drag_int5), changedInts(5)},
        {offsetof(MirnPluginGuiFunctions, drag_float), Input::drag, field,
         [&](Values& v) { v.result = gui.drag_float("Float", v.floats, 0.01f, 0.0f, 10.0f, "%.2f", 1.0f) || v.result; },
         changedFloats},
        {offsetof(MirnPluginGuiFunctions, drag_float2), Input::drag, field, dragFloats(gui.drag_float2), changedFloats},
        {offsetof(MirnPluginGuiFunctions, drag_float3), Input::drag, field, dragFloats(gui.drag_float3), changedFloats},
        {offsetof(MirnPluginGuiFunctions, drag_float4), Input::drag, field, dragFloats(gui.drag_float4), changedFloats},
        {offsetof(MirnPluginGuiFunctions, drag_float5), Input::drag, field, dragFloats(gui.drag_float5), changedFloats},
        {offsetof(MirnPluginGuiFunctions, same_line), Input::none, {},
         [&](Values& v) {
             gui.button("A");
             const float y = ImGui::GetItemRectMin().y;
             gui.same_line();
             gui.button("B");
             // Sharing the top edge shows that both buttons are on one line, and a left edge
             // beyond the window padding of 8 shows that the second did not start a new row.
             v.result = ImGui::GetItemRectMin().y == y && ImGui::GetItemRectMin().x > 8;
         },
         [](const Values& v) { EXPECT_TRUE(v.result); }},
        {offsetof(MirnPluginGuiFunctions, input_text), Input::type, field,
         [&](Values& v) { v.result = gui.input_text("Text", v.text, sizeof v.text) || v.result; },
         [](const Values& v) {
             EXPECT_TRUE(v.result);
             EXPECT_STREQ(v.text, "ab7");  // typed at the end of the text
         }},
        {offsetof(MirnPluginGuiFunctions, text_colored), Input::none, {},
         [&](Values& v) {
             gui.text_colored(kColour, "%d%%", 50);
             const ImDrawList* list = ImGuiHarness::window()->DrawList;
             // The text is the last thing drawn, so the newest vertex carries its colour. The size
             // is tested first because back() on an empty buffer is not allowed.
             v.result = list->VtxBuffer.Size > 0 &&
                        list->VtxBuffer.back().col == ImGui::ColorConvertFloat4ToU32(ImVec4(0.25f, 0.75f, 0.5f, 1.0f));
             v.observed = ImGui::GetItemRectSize().x;
         },
         [](const Values& v) {
             EXPECT_TRUE(v.result);
             EXPECT_FLOAT_EQ(v.observed, 3 * 7);  // "50%"
         }},
        {offsetof(MirnPluginGuiFunctions, tooltip_if_last_item_hovered), Input::hover, ImVec2(20, kRow),
         [&](Values& v) {
             gui.button("Tip");
             gui.tooltip_if_last_item_hovered("%s", "100% sure");
             // The tooltip can take more than one frame to appear under a resting pointer, so one
             // sighting is kept.
             v.result = v.result || ImGuiHarness::tooltipShown();
         },
         [](const Values& v) { EXPECT_TRUE(v.result); }},
        {offsetof(MirnPluginGuiFunctions, graph), Input::none, {},
         [&](Values& v) {
             gui.graph("Graph", v.floats, 5, 0.0f, 1.0f);
             v.observed = ImGui::GetItemRectSize().x;
         },
         [](const Values& v) { EXPECT_FLOAT_EQ(v.observed, 140 - 8 + 235); }},  // the row's group
        {offsetof(MirnPluginGuiFunctions, indent), Input::none, {},
         [&](Values& v) {
             const float before = ImGuiHarness::window()->DC.Indent.x;
             // A width of 0 stands for the style's default spacing. The matching unindent, also
             // with 0, takes the same amount back so that the following frame starts level.
             gui.indent(0);
             v.observed = ImGuiHarness::window()->DC.Indent.x - before;
             gui.unindent(0);
         },
         [](const Values& v) { EXPECT_FLOAT_EQ(v.observed, ImGui::GetStyle().IndentSpacing); }},
        {offsetof(MirnPluginGuiFunctions, unindent), Input::none, {},
         [&](Values& v) {
             const float before = ImGuiHarness::window()->DC.Indent.x;
             gui.indent(30);
             gui.unindent(30);
             v.result = ImGuiHarness::window()->DC.Indent.x == before;
         },
         [](const Values& v) { EXPECT_TRUE(v.result); }},
        {offsetof(MirnPluginGuiFunctions, color_edit3), Input::drag, field,
         [&](Values& v) { v.result = gui.color_edit3("Colour", v.colour) || v.result; },
         [](const Values& v) {
             EXPECT_TRUE(v.result);
             // Rounding 0.5 to steps of 1/255 alone gives 128/255, about 0.502. The limit of 0.51
             // is above that, so the drag itself must have moved the value.
             EXPECT_GT(v.colour[0], 0.51f);
             EXPECT_NEAR(v.colour[1], 0.5f, 1.0f / 255);  // written back in 1/255 steps
         }},
        {offsetof(MirnPluginGuiFunctions, color_edit4), Input::drag, field,
         [&](Values& v) { v.result = gui.color_edit4("Colour", v.colour) || v.result; },
         [](const Values& v) {
             EXPECT_TRUE(v.result);
             EXPECT_GT(v.colour[0], 0.51f);
             // Alpha is the component furthest from the dragged one and may move by no more than
             // the rounding step.
             EXPECT_NEAR(v.colour[3], 0.5f, 1.0f / 255);
         }},
    };

    std::set<size_t> reached;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "slot at offset " << c.offset);
        reached.insert(c.offset);
        // Each slot in a fresh window state, so no case sees another's IDs or input.
        ImGuiHarness fresh;
        Values v;
        // The body refers to this iteration's values, so edits made in one frame are still there
        // in the next.
        auto body = [&] { c.body(v); };
        switch (c.input) {
            // Four steps of 10 pixels move an integer from 10 to about 50 at speed 1, and a float
            // from 0.5 to about 0.9 at speed 0.01. Both stay below the upper limits of 100 and 10.
            case Input::drag: fresh.drag(c.at, 10, 4, body); break;
            case Input::click: fresh.click(c.at, body); break;
            case Input::type:
                // Focus, cursor to the end, text, one frame to take it in, then Enter: in this
                // order "ab" becomes "ab7".
                fresh.click(c.at, body);
                fresh.pressKey(GLFW_KEY_END, body);
                fresh.typeText("7");
                fresh.frame(body);
                fresh.pressKey(GLFW_KEY_ENTER, body);
                break;
            case Input::typeIntoField: fresh.typeIntoField(c.at, "7", body); break;
            case Input::hover:
                fresh.mouseMove(c.at);
                fresh.frames(3, body);
                break;
            case Input::none:
                if (c.offset == offsetof(MirnPluginGuiFunctions, combo)) {
                    fresh.frame(body);  // the window exists: its ID scopes the combo's
                    fresh.chooseComboItem(ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {"Pick", "##combo"}), 2,
                                          "two", body);
                } else {
                    fresh.frames(2, body);
                }
                break;
        }
        // The check runs while the harness of this case still exists, since some checks read ImGui
        // state such as the style's indent spacing.
        c.check(v);
    }
    // Offsets are kept in a set, so a case listed twice does not make up for one left out. A slot
    // added to the table without a case fails here.
    EXPECT_EQ(reached.size(), sizeof(MirnPluginGuiFunctions) / sizeof(void*));
}

}  // namespace
}  // namespace Mirn
