// The stacked plot and the further widgets (shortcut editor, stream selector, images, wrapped
// text) in real ImGui frames.

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generated_settings/mirn_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "gui/imgui_harness.h"
#include "gui/imgui_user.h"

namespace Mirn {
namespace {

using TestUtil::ImGuiHarness;

// Drives the stacked plot, the shortcut editor, the stream selector and the image and text widgets
// in ImGui frames, next to direct checks of their helper functions. Each GUI test owns a harness
// and passes it a lambda that draws the widget, then looks at the layout cursor, the last item's
// size, the tooltip state or the edited value. Mouse positions are computed from the window
// padding, the text height and the value column at 140, so a change of style or font shifts them.
// This constant is the middle of the first row.
constexpr float kRowY = 8 + 9.5f;

// Builds a ring holding the given samples in order, with a capacity one above their number, so an
// empty list still asks for one element. The tests release each ring themselves with free().
PodRingbuf<float> plot_ring(std::initializer_list<float> values) {
    PodRingbuf<float> ring(static_cast<int32_t>(values.size()) + 1);
    for (float v : values) ring.push_back(v);
    return ring;
}

TEST(PlotLegend, DecimalsFitTheRoomAndNeverDropToNone) {
    ImGuiHarness gui;
    // ProggyClean: 7 pixels a glyph. "12.25": integer "12" 14 + fraction ".25" 21 = 35 pixels.
    struct Case {
        float room;
        int decimals;
    };
    // Each decimal costs one more 7-pixel glyph on top of the widest integer part. Two decimals
    // need 35 pixels and three need 42, so 41 still gives 2. One decimal needs 28, so 34 gives 1.
    // With no room the count stays at 1, and with plenty it stops at 6.
    for (const Case& c : std::initializer_list<Case>{{35, 2}, {41, 2}, {28, 1}, {34, 1}, {0, 1}, {1000, 6}}) {
        SCOPED_TRACE(c.room);
        gui.frame([&] { EXPECT_EQ(plot_legend_decimals({1.5f, 12.25f}, c.room), c.decimals); });
    }
    gui.frame([] {
        // The two calls share one result that keeps the widest part seen so far: "1" is 7 pixels
        // and "12" is 14, while ".50" and ".25" are both 21.
        DecimalParts widest;
        measure_decimal_parts(1.5f, 2, widest);
        measure_decimal_parts(12.25f, 2, widest);
        EXPECT_EQ(widest.integer, 14);
        EXPECT_EQ(widest.fraction, 21);
    });
}

TEST(Plot, ReportsBadDataAsText) {
    ImGuiHarness gui;
    PodRingbuf<float> three = plot_ring({1, 2, 3}), two = plot_ring({1, 2}), none = plot_ring({});
    struct Case {
        const char* name;
        std::vector<const PodRingbuf<float>*> series;
        float rowsBelowLabel;  // text lines after the label
    };
    for (const Case& c : std::vector<Case>{{"no series", {}, 1}, {"an empty series", {&none}, 1},
                                           {"shorter second series", {&three, &two}, 1}}) {
        SCOPED_TRACE(c.name);
        float height = 0;
        gui.frame([&] {
            // The height is taken as the distance the layout cursor moves, which must cover at
            // least the label and one line of message.
            const float top = ImGuiHarness::window()->DC.CursorPos.y;
            MirnPlot("Plot", {"a", "b"}, c.series);
            height = ImGuiHarness::window()->DC.CursorPos.y - top;
        });
        EXPECT_GE(height, 2 * ImGui::GetTextLineHeight());
    }
    for (PodRingbuf<float>* ring : {&three, &two, &none}) ring->free();
}

TEST(Plot, HoverShowsTheSamplesAndTheLegendHighlights) {
    ImGuiHarness gui;
    PodRingbuf<float> a = plot_ring({1, 2, 3, 4}), b = plot_ring({4, 3, 2, 1}), c = plot_ring({0, 0, 0, 0});
    // Two names for three series: the third has no name but still gets its legend line.
    auto body = [&] { MirnPlot("Plot", {"first", "second"}, {&a, &b, &c}); };
    gui.frame(body);
    EXPECT_FALSE(ImGuiHarness::tooltipShown());
    const float top = 8 + ImGui::GetTextLineHeightWithSpacing();
    gui.mouseMove(ImVec2(140 + 200, top + 10));  // over the bands, right end: the last sample
    // The pointer has moved before these frames run; the second one lets the tooltip show for a
    // hover found in the first.
    gui.frames(2, body);
    EXPECT_TRUE(ImGuiHarness::tooltipShown());
    gui.mouseMove(ImVec2(20, top + 4));  // the legend's top line: the third series, without name
    gui.frames(2, body);
    EXPECT_TRUE(ImGuiHarness::tooltipShown());
    for (PodRingbuf<float>* ring : {&a, &b, &c}) ring->free();
}

TEST(KeyboardShortcutEdit, KeyTableAndEditing) {
    const std::span<const ShortcutKeyName> keys = shortcut_key_names();
    ASSERT_EQ(keys.size(), 93u);
    EXPECT_STREQ(keys[0].name, "[Inactive]");
    struct Case {
        int32_t key;
        const char* name;
    };
    // The numbers are GLFW key codes, looked up through shortcut_key_index. Code 280 is Caps Lock,
    // which the table does not offer, so it falls back to the "[Inactive]" entry like -1 does.
    for (const Case& c : std::initializer_list<Case>{{-1, "[Inactive]"}, {48, "0"}, {90, "Z"}, {32, "Space"},
                                                     {256, "Escape"}, {283, "PrintScreen"}, {301, "F12"},
                                                     {336, "KPEqual"}, {280, "[Inactive]"}}) {
        SCOPED_TRACE(c.key);
        EXPECT_STREQ(keys[static_cast<size_t>(shortcut_key_index(c.key))].name, c.name);
    }

    ImGuiHarness gui;
    Config::KeyboardShortcut shortcut;
    shortcut.key = Key::key_caps_lock;  // not offered: shown as "[Inactive]", kept
    auto body = [&] { MirnKeyboardShortcutEdit("Shortcut", shortcut); };
    gui.frames(2, body);
    EXPECT_EQ(shortcut.key, Key::key_caps_lock);
    const void* address = &shortcut;  // the editor's ID scope
    // The editor scopes its IDs by the address of the shortcut, and ImGui hashes a pointer ID by
    // its bytes. The same hash is rebuilt here, so the editor must be given this very object.
    const ImGuiID scope = ImHashData(&address, sizeof address, ImGuiHarness::window()->ID);
    // 294 is the GLFW code of F5; the table index derived from it tells the harness which item to
    // choose.
    gui.chooseComboItem(ImHashStr("###_mirn_keyboard_shortcut_key", 0, scope), shortcut_key_index(294), "F5", body);
    EXPECT_EQ(shortcut.key, Key::key_f5);
    // The Shift box: the second of four at 140 + 100 + 9 + 34.
    gui.click(ImVec2(140 + 100 + 9 + 34 + 8, kRowY), body);
    EXPECT_TRUE(shortcut.shift_down);
    EXPECT_FALSE(shortcut.ctrl_down);
}

TEST(ShortcutText, ModifiersInOrderThenTheKey) {
    struct Case {
        Key key;
        bool ctrl, shift, alt, super;
        const char* text;
    };
    // The modifiers keep a fixed order whatever the key is. A shortcut without a key gives empty
    // text even with Ctrl set, so no lone "Ctrl+" appears.
    for (const Case& c : std::initializer_list<Case>{{Key::key_q, true, false, false, false, "Ctrl+Q"},
                                                     {Key::key_enter, false, false, true, false, "Alt+Enter"},
                                                     {Key::key_print_screen, false, false, false, false, "PrintScreen"},
                                                     {Key::key_h, true, true, true, true, "Ctrl+Shift+Alt+Super+H"},
                                                     {Key::key_unknown, true, false, false, false, ""}}) {
        SCOPED_TRACE(c.text);
        Config::KeyboardShortcut shortcut;
        shortcut.key = c.key;
        shortcut.ctrl_down = c.ctrl;
        shortcut.shift_down = c.shift;
        shortcut.alt_down = c.alt;
        shortcut.super_down = c.super;
        EXPECT_EQ(shortcut_to_text(shortcut), c.text);
    }
}

TEST(ListSelector, StreamsByNameOrNumber) {
    ImGuiHarness gui;
    Config::PanoramaVideoSettings settings;
    settings.streams.resize(2);
    settings.streams[0].id = 7;
    settings.streams[0].name = "Main";
    settings.streams[1].id = -3;  // no name: listed as "-3"
    int32_t selected = 42;        // no stream has it: "No selection"
    bool changed = false;
    auto body = [&] { changed = MirnListSelector("Stream", &selected, settings) || changed; };
    gui.frame(body);  // the test window exists: its ID scopes the combo's
    const ImGuiID combo = ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {"Stream", "##combo"});
    // Item 0 is "No selection", so the second stream sits at index 2. Its negative ID is an
    // ordinary choice; -1 is what the empty choice writes.
    gui.chooseComboItem(combo, 2, "-3", body);
    EXPECT_TRUE(changed);
    EXPECT_EQ(selected, -3);
    gui.chooseComboItem(combo, 0, "No selection", body);
    EXPECT_EQ(selected, -1);
}

TEST(FurtherWidgets, ImagesAndWrappedTextTakeTheirPlace) {
    ImGuiHarness gui;
    const ImTextureID texture = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(5));
    ImVec2 quad, wrapped, head;
    bool pressed = false;
    auto body = [&] {
        MirnImageQuad(texture, ImVec2(64, 32), ImVec2(0, 0), ImVec2(1, 0), ImVec2(1, 1), ImVec2(0, 1));
        quad = ImGui::GetItemRectSize();
        pressed = MirnImageButton(texture, ImVec2(20, 20), ImVec2(0, 0), ImVec2(1, 1), 2) || pressed;
        // At 7 pixels a glyph, 100 pixels hold 14 characters. The text breaks into "one two
        // three", "four five six", "seven eight" and "nine ten", hence the four lines expected
        // below.
        MirnWrappedText("one two three four five six seven eight nine ten", 100, true);
        wrapped = ImGui::GetItemRectSize();
        ImGui::Text("Head:");
        ImGui::SameLine();
        MirnWrappedText("fits", 400, false);  // all of it on the current line: no second item
        head = ImGui::GetItemRectSize();
    };
    gui.frame(body);
    EXPECT_EQ(quad.x, 64);
    EXPECT_EQ(quad.y, 32);
    EXPECT_LE(wrapped.x, 100);
    EXPECT_GE(wrapped.y, 4 * ImGui::GetFontSize());  // several lines
    EXPECT_EQ(head.y, ImGui::GetFontSize());
    // Going down: 8 of window padding, the quad's 32, 4 of item spacing, then 12 to reach the
    // middle of a button that is 20 + 2 * 2 = 24 high.
    gui.click(ImVec2(8 + 12, 8 + 32 + 4 + 12), body);  // the image button under the quad
    EXPECT_TRUE(pressed);
}

}  // namespace
}  // namespace Mirn
