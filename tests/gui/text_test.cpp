// Text fields: strings grow without a cut, caller buffers never overflow, UTF-8 arrives intact.

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gui/imgui_harness.h"
#include "gui/imgui_user.h"
#include "math/color.h"
#include "utils/str.h"

namespace Mirn {
namespace {

using TestUtil::ImGuiHarness;

// Middle of the first row: the row starts at y = 8 and a frame is 19 high, so 8 + 9.5 = 17.5.
constexpr float kTextRowY = 8 + 9.5f;
// x only has to land inside the text field, because typeAtEnd moves the cursor with the End key
// afterwards.
const ImVec2 kField(200, kTextRowY);

class TextWidgets : public testing::Test {
protected:
    // Clicks into the field, moves to its end and types.
    void typeAtEnd(ImVec2 at, const char* text, const std::function<void()>& body, bool finish = true) {
        // The click comes first because the End key and the characters reach only the active
        // field.
        gui.click(at, body);
        gui.pressKey(GLFW_KEY_END, body);
        // typeText gets no body, so the frame after it is the one in which the widget takes the
        // characters.
        gui.typeText(text);
        gui.frame(body);
        // Enter ends the edit of a one-line field. In a multi-line field it would insert a line
        // break, so that test drives its steps itself.
        if (finish) gui.pressKey(GLFW_KEY_ENTER, body);
    }
    ImGuiHarness gui;
};

TEST_F(TextWidgets, LongStringStaysWholeAndGrowsWhenEdited) {
    const std::string original = std::string(4990, 'a') + "0123456789";  // 5000 bytes
    std::string text = original;
    // Adds the returned bool, so it counts the frames that reported a change.
    int reported = 0;
    auto body = [&] { reported += MirnInputText("Name", text); };
    // Idle frames must neither shorten the string nor report a change.
    gui.frames(3, body);
    EXPECT_EQ(text, original);
    EXPECT_EQ(reported, 0);
    // One typed character may give one report in total: the click, the End key and the closing
    // Enter must add none.
    typeAtEnd(kField, "y", body);
    EXPECT_EQ(text, original + "y");  // nothing cut at 4095 bytes
    EXPECT_EQ(reported, 1);
}

// Mixes two-byte and three-byte characters: 6 bytes are there at the start and 11 are typed, so a
// character split or cut on its way would break the comparison.
TEST_F(TextWidgets, TypedUtf8ArrivesIntact) {
    std::string text = "äöü";
    auto body = [&] { MirnInputText("Name", text); };
    gui.frame(body);
    typeAtEnd(kField, "Grüße €", body);
    EXPECT_EQ(text, "äöüGrüße €");
    EXPECT_TRUE(is_valid_utf8(text));
}

TEST_F(TextWidgets, ReadOnlyFieldNeverWrites) {
    std::string text = "fixed";
    int reported = 0;
    auto body = [&] { reported += MirnInputText("Name", text, ImGuiInputTextFlags_ReadOnly); };
    gui.frame(body);
    typeAtEnd(kField, "x", body);
    EXPECT_EQ(text, "fixed");
    EXPECT_EQ(reported, 0);
}

TEST_F(TextWidgets, CallerBufferTakesOnlyWhatFits) {
    char buffer[8] = "abc";
    auto body = [&] { MirnInputTextBuffer("Code", buffer, sizeof buffer); };
    gui.frame(body);
    // "abc" leaves room for four more characters before the terminating zero, so "defg" lands and
    // "hijk" is dropped.
    typeAtEnd(kField, "defghijk", body);
    EXPECT_STREQ(buffer, "abcdefg");  // 7 bytes and the terminating zero

    // A character that does not fit whole is not written in part.
    char small[6] = "abc";
    auto smallBody = [&] { MirnInputTextBuffer("Code", small, sizeof small); };
    gui.frame(smallBody);
    // "abc" and the two bytes of "ü" make 5, and the zero fills the sixth byte. The three bytes of
    // "€" no longer fit.
    typeAtEnd(kField, "ü€", smallBody);
    EXPECT_STREQ(small, "abcü");
    EXPECT_TRUE(is_valid_utf8(small));
}

TEST_F(TextWidgets, UnterminatedOrMissingBufferIsMadeSafe) {
    char raw[4] = {'a', 'b', 'c', 'd'};
    // The array has no terminating zero. Drawing the field has to put one into the last byte,
    // which costs the 'd'.
    gui.frame([&] { MirnInputTextBuffer("Raw", raw, sizeof raw); });
    EXPECT_EQ(raw[3], '\0');
    EXPECT_STREQ(raw, "abc");
    // Starts as true, so the check below also proves that the second frame ran its body.
    bool reported = true;
    gui.frame([&] {
        reported = MirnInputTextBuffer("None", nullptr, 16) || MirnInputTextBuffer("Empty", raw, 0) ||
                   MirnInputTextMultilineBuffer("None", nullptr, 16);
    });
    EXPECT_FALSE(reported);
}

TEST_F(TextWidgets, MultilineTakesNewLines) {
    std::string text = "line1";
    auto body = [&] { MirnInputTextMultiline("Notes", text); };
    gui.frame(body);
    // The multi-line field is taller than one row, so the click aims at its top text line and not
    // at kTextRowY.
    gui.click(ImVec2(200, 14), body);
    gui.pressKey(GLFW_KEY_END, body);
    gui.pressKey(GLFW_KEY_ENTER, body);  // a new line, not the end of the edit
    gui.typeText("line2");
    gui.frame(body);
    // The edit has not been ended here: the string follows the typing while the field is still
    // active.
    EXPECT_EQ(text, "line1\nline2");

    char buffer[16] = "x";
    auto bufferBody = [&] { MirnInputTextMultilineBuffer("Comment", buffer, sizeof buffer); };
    gui.frame(bufferBody);
    gui.click(ImVec2(200, 14), bufferBody);
    gui.pressKey(GLFW_KEY_END, bufferBody);
    gui.typeText("yz");
    gui.frame(bufferBody);
    EXPECT_STREQ(buffer, "xyz");
}

TEST_F(TextWidgets, TextAndColourKeepSeparateStatesEvenWithALongLabel) {
    const std::string longLabel(40, 'L');  // longer than any identifier cut would allow
    std::string text = "title";
    float colour[4] = {0.5f, 0.25f, 0.125f, 0.3f};
    int reported = 0;
    auto body = [&] { reported += MirnTextAndColorEdit(longLabel.c_str(), text, colour); };
    gui.frame(body);
    EXPECT_EQ(colour[3], 1.0f);  // the alpha is always 1
    // Typing gives the only report. The alpha, which the first frame changed from 0.3 to 1, is not
    // counted as a change.
    typeAtEnd(ImVec2(180, kTextRowY), "!", body);
    EXPECT_EQ(text, "title!");
    EXPECT_EQ(colour[0], 0.5f);
    EXPECT_EQ(reported, 1);
    // The two names differ only in the suffix behind the 40 letters, so cutting them before it
    // would give both the same ID.
    EXPECT_NE(ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {("###_" + longLabel + "_text").c_str()}),
              ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {("###_" + longLabel + "_color").c_str()}));
}

TEST_F(TextWidgets, IpAddressFieldIsColouredByValidity) {
    for (const char* text : {"10.0.0.1", "10.0.0"}) {
        SCOPED_TRACE(text);
        std::string value = text;
        size_t start = 0, end = 0;
        gui.frame([&] {
            // Positions and not pointers, as the vertex buffer may move while it grows. start and
            // end enclose just what this widget adds.
            start = static_cast<size_t>(ImGui::GetWindowDrawList()->VtxBuffer.Size);
            MirnInputIpAddress("Address", value);
            end = static_cast<size_t>(ImGui::GetWindowDrawList()->VtxBuffer.Size);
        });
        // "10.0.0" has only three of the four parts, so it must be drawn in the dim accent colour.
        const bool valid = std::string(text) == "10.0.0.1";
        const ImU32 expected = ImGui::ColorConvertFloat4ToU32(im_color(valid ? color_accent() : color_accent_dim()));
        int glyphVertices = 0;
        const ImDrawList* list = ImGuiHarness::window()->DrawList;
        for (size_t i = start; i < end; ++i) glyphVertices += list->VtxBuffer[static_cast<int>(i)].col == expected;
        EXPECT_GT(glyphVertices, 0);
    }
}

TEST_F(TextWidgets, StringCombosChooseByIndexOrValue) {
    const std::vector<std::string> items = {"low", "mid", "high"};
    std::string value = "absent";
    int reported = 0;
    auto body = [&] { reported += MirnComboStringValue("Quality", value, items); };
    gui.frame(body);
    gui.click(ImVec2(257, kTextRowY), body);
    // ImGui names combo popups by their nesting depth, so a combo opened from a plain window is
    // number 00.
    ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
    ASSERT_NE(popup, nullptr);
    const int index = 2;
    // The item's ID is built as ImGui does it: the popup's ID, then the item's index as an int,
    // then its label.
    gui.activate(ImHashStr("high", 0, ImHashData(&index, sizeof index, popup->ID)), body);
    EXPECT_EQ(value, "high");
    EXPECT_EQ(reported, 1);

    int chosen = 1;
    const char* const names[] = {"a", "b"};
    gui.frame([&] {
        MirnComboStrings("Strings", &chosen, items);
        MirnComboCStrings("CStrings", &chosen, names, 2);
    });
    EXPECT_EQ(chosen, 1);  // drawing alone changes nothing
}

}  // namespace
}  // namespace Mirn
