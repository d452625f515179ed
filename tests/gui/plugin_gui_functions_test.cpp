// The plug-in GUI block: every slot filled, and the widgets reached through the table in real
// ImGui frames as a plug-in would call them.

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "gui/imgui_harness.h"
#include "gui/plugin_gui_functions.h"
#include "graphics/log_capture.h"

namespace Mirn {
namespace {

using TestUtil::ImGuiHarness;

MirnPluginGuiFunctions filled() {
    MirnPluginGuiFunctions block;
    std::memset(&block, 0, sizeof block);
    fill_plugin_gui_functions(block);
    return block;
}

// The value field of a labelled row whose label is at the top of the test window, row `row`.
ImVec2 value_field(int row) { return ImVec2(140 + 40, 8 + 9.5f + 23.0f * static_cast<float>(row)); }

TEST(PluginGuiFunctions, EverySlotIsFilled) {
    const MirnPluginGuiFunctions block = filled();
    const void* const* slots = reinterpret_cast<const void* const*>(&block);
    for (size_t i = 0; i < sizeof block / sizeof(void*); ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i;
}

TEST(PluginGuiFunctions, DragsAndTextThroughTheTable) {
    const MirnPluginGuiFunctions gui = filled();
    ImGuiHarness harness;
    int32_t count = 5;
    float gain = 1.0f;
    char name[16] = "cam";
    bool changedInt = false;
    auto body = [&] {
        changedInt = gui.drag_int("Count", &count, 1.0f, 0, 10, "%.0f items") || changedInt;
        gui.drag_float("Gain", &gain, 0.1f, 0.0f, 2.0f, "%.2f", 1.0f);
        gui.input_text("Name", name, sizeof name);
    };
    harness.drag(value_field(0), 20, 5, body);
    EXPECT_TRUE(changedInt);
    EXPECT_EQ(count, 10);  // clamped to the range
    harness.typeIntoField(value_field(1), "7", body);
    EXPECT_FLOAT_EQ(gain, 2.0f);  // typed values are clamped too
    harness.click(value_field(2), body);
    harness.pressKey(GLFW_KEY_END, body);
    harness.typeText(" 2");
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
    struct User {
        int* asked;
    } user{&asked};
    auto getter = [](void* data, int32_t index, const char** text) {
        ++*static_cast<User*>(data)->asked;
        EXPECT_EQ(*text, nullptr);  // preset by the host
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
    harness.drag(value_field(0), 10, 3, [&] { gui.drag_float("Power", &value, 0.1f, 0.0f, 0.0f, "%.3f", 2.0f); });
    EXPECT_GE(log.count("plugin dragFloat: power != 1.0f which signals logarithmic input"), 1);
    EXPECT_NEAR(value, 1.0f + 3 * 10 * 0.1f, 0.05f);  // linear: speed per pixel
}

TEST(PluginGuiFunctions, OpenTreeNodesAreClosedAfterACrash) {
    const MirnPluginGuiFunctions gui = filled();
    ImGuiHarness harness;
    harness.frame([&] {
        ImGui::SetNextItemOpen(true);
        ASSERT_TRUE(gui.tree_node("outer"));
        ImGui::SetNextItemOpen(true);
        ASSERT_TRUE(gui.tree_node("inner"));
        EXPECT_EQ(open_plugin_tree_nodes(), 2);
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
        const int items = ImGuiHarness::window()->DC.CursorPos.y;
        gui.graph(nullptr, values, 3, 0, 0);
        gui.graph("Graph", nullptr, 3, 0, 0);
        gui.graph("Graph", values, 0, 0, 0);
        EXPECT_FALSE(gui.button(nullptr));
        EXPECT_FALSE(gui.checkbox("Box", nullptr));
        EXPECT_FALSE(gui.input_text("Text", nullptr, 4));
        gui.label(nullptr);
        gui.text_colored(nullptr, "x");
        EXPECT_EQ(static_cast<int>(ImGuiHarness::window()->DC.CursorPos.y), items);  // nothing laid out
        gui.graph("Graph", values, 3, 0, 0);  // all negative: scaled to the data
        gui.inactive_combo("Inactive");
        gui.label("shown##hidden %d", 3);
        EXPECT_GT(static_cast<int>(ImGuiHarness::window()->DC.CursorPos.y), items);
    });
}

}  // namespace
}  // namespace Mirn
