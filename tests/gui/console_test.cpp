// The log console: its bounded list with repeat counts, fed by the real log, drawn in real
// ImGui frames.

#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "gui/gui_console.h"
#include "gui/gui_scale.h"
#include "gui/imgui_harness.h"
#include "utils/log.h"

namespace Mirn {
namespace {

using TestUtil::ImGuiHarness;

// The console as the program uses it: attached to the process's log.
struct AttachedConsole {
    AttachedConsole() {
        // The console member is initialised before this body runs, so it already exists when the
        // log is set up.
        LogSetup setup;
        setup.use_stderr = false;
        init_logging(setup, "mirntest");  // once per process
        reconfigure_logging(setup);
        console.clear();  // a line equal to one logged before still makes an entry
        // Attaching comes last, so lines logged during the setup are not heard and the tests can
        // count entries from zero.
        console.attachToLog();
    }
    GuiConsole console = GuiConsole::New::create();
};

// ImGui builds a child window's full name from its parent's name, the given name and an id, so the
// search is for a part of the name. The first match wins, and null means that no such window has
// been created in this context.
ImGuiWindow* child_window(const char* name) {
    for (ImGuiWindow* window : GImGui->Windows) {
        if (std::string(window->Name).find(name) != std::string::npos) return window;
    }
    return nullptr;
}

TEST(GuiConsole, KeepsTheNewest5001Entries) {
    GuiConsole console = GuiConsole::New::create();
    for (int i = 1; i <= 5002; ++i) console.addMessage("line " + std::to_string(i), "t");
    const std::vector<GuiConsole::Entry> entries = console.entries();
    ASSERT_EQ(entries.size(), 5001u);
    EXPECT_EQ(entries.front().message, "line 2");
    EXPECT_EQ(entries.back().message, "line 5002");
}

TEST(GuiConsole, LogLinesArriveByLevelWithRepeatCounts) {
    AttachedConsole a;
    // One statement in a loop gives the same text and source location each time, so the ten lines
    // fold into one entry with count 10.
    for (int i = 0; i < 10; ++i) MIRN_LOG_INFO("ten times");
    MIRN_LOG_WARN("a warning");
    MIRN_LOG_ERROR("an error");
    std::vector<GuiConsole::Entry> entries = a.console.entries();
    // A wrong size ends the test here, before the indexing below could run past the end.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_NE(entries[0].message.find("[INFO] "), std::string::npos);
    EXPECT_NE(entries[0].message.find("ten times"), std::string::npos);
    EXPECT_EQ(entries[0].count, 10);
    EXPECT_EQ(entries[0].kind, GuiConsole::Kind::message);
    EXPECT_EQ(entries[1].kind, GuiConsole::Kind::warning);
    EXPECT_EQ(entries[2].kind, GuiConsole::Kind::error);
    // The time itself changes from run to run, so only the length of the format is compared: 19
    // characters.
    EXPECT_EQ(entries[2].timestamp.size(), std::string("2024-01-01T12:00:00").size());

    // After "Clear" the same message starts a new entry without a count.
    a.console.clear();
    MIRN_LOG_ERROR("an error");
    entries = a.console.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_LT(entries[0].count, 2);
}

TEST(GuiConsole, ADetachedConsoleHearsNothing) {
    AttachedConsole a;
    a.console.detachFromLog();
    MIRN_LOG_INFO("not for the console");
    // The constructor left the list empty, so any entry here would have come through the log after
    // detaching.
    EXPECT_TRUE(a.console.entries().empty());
}

TEST(GuiConsole, LaysOutAFewHundredEntriesWhateverTheLength) {
    ImGuiHarness gui;
    // Draws a new console with the given number of entries and returns the vertex count of its
    // list, which stands for the amount of text laid out.
    auto vertices = [&](int entries, bool open) {
        GuiConsole console = GuiConsole::New::create();
        for (int i = 0; i < entries; ++i) console.addMessage("entry " + std::to_string(i), "t");
        // ImGui works out content size and scroll limits from the frame before, so a single frame
        // would not give settled numbers.
        gui.frames(3, [&] { console.draw(open); });
        ImGuiWindow* list = child_window("ScrollingRegion");
        // A fatal assertion returns without a value, which does not compile in a lambda that
        // returns int; hence the soft check followed by an explicit return.
        EXPECT_NE(list, nullptr);
        if (!list) return 0;
        // The scrollbar spans every entry, laid out or not.
        const float line = ImGui::GetTextLineHeight();
        // A collapsed console shows one line, so the lower bound applies only to the open one. The
        // upper bound below leaves up to two pixels of spacing per entry.
        if (open) { EXPECT_GE(list->ContentSize.y, line * static_cast<float>(entries)); }
        EXPECT_LE(list->ContentSize.y, (line + 2) * static_cast<float>(entries));
        return list->DrawList->VtxBuffer.Size;
    };
    const int few = vertices(300, true), all = vertices(5001, true), collapsed = vertices(5001, false);
    // 5001 entries are almost 17 times as many as 300, yet may cost less than one and a half times
    // the vertices.
    EXPECT_LT(all, few * 3 / 2);  // bounded by the entries around the scroll position
    EXPECT_LT(collapsed * 20, all);  // one line only
}

TEST(GuiConsole, NewEntriesScrollToTheBottom) {
    ImGuiHarness gui;
    GuiConsole console = GuiConsole::New::create();
    for (int i = 0; i < 2000; ++i) console.addMessage("entry " + std::to_string(i), "t");
    gui.frames(3, [&] { console.draw(true); });
    ImGuiWindow* list = child_window("ScrollingRegion");
    ASSERT_NE(list, nullptr);
    // Without this check a list that fits its window would pass the next one trivially, with both
    // scroll values at 0.
    EXPECT_GT(list->ScrollMax.y, 1000);
    EXPECT_NEAR(list->Scroll.y, list->ScrollMax.y, ImGui::GetTextLineHeight() * 2);
}

TEST(GuiConsole, ButtonsCopyEverythingAndClear) {
    ImGuiHarness gui;
    GuiConsole console = GuiConsole::New::create();
    console.addMessage("[INFO] first", "2024-01-01T00:00:00");
    console.addWarning("[WARN] second", "2024-01-01T00:00:01");
    auto body = [&] { console.draw(true); };
    gui.frames(2, body);
    ImGuiWindow* overlay = child_window("Overlay");
    ASSERT_NE(overlay, nullptr);
    // ImGui derives a button's id from the bytes of its label and the id of its window, so this
    // string has to match the icon label used in draw exactly.
    gui.activate(overlay->GetID("\xEE\x85\x8D"), body);
    // Each entry gives its timestamp, a space, the message and a newline, oldest first. Warnings
    // are copied just like messages.
    EXPECT_EQ(std::string(ImGui::GetClipboardText()),
              "2024-01-01T00:00:00 [INFO] first\n2024-01-01T00:00:01 [WARN] second\n");
    EXPECT_EQ(console.allText(), ImGui::GetClipboardText());
    gui.activate(overlay->GetID("Clear"), body);
    EXPECT_TRUE(console.entries().empty());
}

TEST(GuiConsole, LastMessageLineShowsTheCountAndNothingWhenEmpty) {
    ImGuiHarness gui;
    GuiConsole console = GuiConsole::New::create();
    int items = 0;
    auto body = [&] {
        // The distance the layout cursor moves down is the height of what was drawn, so items
        // holds pixels, and 0 means the call added no item at all.
        const float before = ImGuiHarness::window()->DC.CursorPos.y;
        console.drawLastMessage();
        items = static_cast<int>(ImGuiHarness::window()->DC.CursorPos.y - before);
    };
    gui.frame(body);
    EXPECT_EQ(items, 0);  // nothing laid out
    console.addMessage("[INFO] repeated", "t");
    console.setLastCount(4);
    gui.frame(body);
    EXPECT_GT(items, 0);
    ImDrawList* draw = ImGuiHarness::window()->DrawList;
    EXPECT_GT(draw->VtxBuffer.Size, 0);
}

// The strip's text: the message of the line, without what the log puts in front of it.
TEST(GuiConsoleMessageText, DropsTheLevelAndTheSourceLocation) {
    struct Case {
        std::string_view line, text;
    };
    // The function name may follow the line number after a space or a colon, and a tag may stand
    // before the path. Only the first name is removed, so "Failed: x() y" keeps its own
    // parentheses. A line without a path and line number comes back whole, level included.
    for (const Case& c : std::initializer_list<Case>{
             {"[INFO] src/mirn_ui/render_thread:517 render_thread() First frame presented", "First frame presented"},
             {"[WARN] src/modules/audio/audio_system:389 takeResult() No sound: no sound server is running",
              "No sound: no sound server is running"},
             {"[ERROR] src/a/b:12 operator()() Failed: x() y", "Failed: x() y"},
             {"[INFO] mcp src/plugin:12:run() Vehicle computer connected", "Vehicle computer connected"},
             {"[INFO] src/a/b:7 Without a function name", "Without a function name"},
             {"[INFO] mcp src/plugin:12 Tagged, no function", "Tagged, no function"},
             {"[INFO] plain text of another form", "[INFO] plain text of another form"},
             {"repeated", "repeated"},
             {"", ""}}) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(console_message_text(c.line), c.text);
    }
}

// The strip draws the message alone: a line with its level and location draws as many glyphs as
// its bare message does.
TEST(GuiConsole, LastMessageLineLeavesOutTheLevelAndTheLocation) {
    ImGuiHarness gui;
    int vertices = 0;
    // ImGui emits four vertices per visible glyph, so equal vertex counts mean equally many
    // glyphs. A new console for each call keeps the earlier line out of the measurement.
    const auto drawn = [&](const char* line) {
        GuiConsole console = GuiConsole::New::create();
        console.addMessage(line, "t");
        gui.frame([&] {
            const int before = ImGuiHarness::window()->DrawList->VtxBuffer.Size;
            console.drawLastMessage();
            vertices = ImGuiHarness::window()->DrawList->VtxBuffer.Size - before;
        });
        return vertices;
    };
    const int bare = drawn("First frame presented");
    // Rules out that the two counts agree only because nothing was drawn.
    EXPECT_GT(bare, 0);
    EXPECT_EQ(drawn("[INFO] src/mirn_ui/render_thread:517 render_thread() First frame presented"), bare);
}

TEST(GuiConsole, DrawsWithItsMonospaceFontAtFourteenPixelsTimesTheScale) {
    ImGuiHarness gui;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const ImFont* interfaceFont = atlas->Fonts[0];
    GuiConsole console = GuiConsole::New::create();
    // The scale matters only while the font is loaded: 14 * 1.5 = 21. It is back at 1 before
    // anything is drawn, so the 21 pixel line at the end comes from the font itself.
    set_gui_scale(1.5f);
    console.loadFont();
    set_gui_scale(1.0f);
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // Glyph metrics exist only after the atlas is built, and ImGui does not accept a new frame
    // with an unbuilt atlas. The pixels belong to the atlas and are not freed here.
    atlas->GetTexDataAsRGBA32(&pixels, &width, &height);  // built again with the new font
    ASSERT_EQ(atlas->Fonts.Size, 2);
    EXPECT_EQ(atlas->Fonts[0], interfaceFont);  // the interface keeps its font
    const ImFont* font = atlas->Fonts[1];
    EXPECT_FLOAT_EQ(font->FontSize, 21.0f);
    EXPECT_GT(font->Glyphs.Size, 90);  // at least the printable ASCII range
    // A narrow and a wide letter, four times each, must take the same width.
    const float narrow = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, "iiii").x;
    EXPECT_GT(narrow, 0);
    EXPECT_FLOAT_EQ(narrow, font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, "WWWW").x);  // monospace

    console.addMessage("[INFO] in the console's font", "t");
    float lineHeight = 0;
    gui.frame([&] {
        console.drawLastMessage();
        // The last item submitted is the message line, so its height shows which font drew it.
        lineHeight = ImGui::GetItemRectSize().y;
    });
    EXPECT_FLOAT_EQ(lineHeight, 21.0f);
}

}  // namespace
}  // namespace Mirn
