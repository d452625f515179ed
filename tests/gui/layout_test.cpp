// Row layout, labels, tooltips, the scale factor, inactive widgets and section headers.

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "gui/gui_scale.h"
#include "gui/help_window.h"
#include "gui/imgui_harness.h"
#include "gui/imgui_user.h"
#include "math/color.h"

namespace Mirn {
namespace {

using TestUtil::ImGuiHarness;

class WidgetLayout : public testing::Test {
protected:
    void TearDown() override { set_gui_scale(1.0f); }
    ImGuiHarness gui;
};

TEST(GuiScale, ScaledSizesAreFloored) {
    struct Case {
        float factor, k, expected;
    };
    for (const Case& c : std::initializer_list<Case>{{1.0f, 140, 140}, {1.5f, 140, 210}, {1.5f, 235, 352},
                                                     {1.25f, 4, 5}, {1.25f, 7, 8}, {2.0f, 24, 48}, {0.5f, 27, 13}}) {
        SCOPED_TRACE(testing::Message() << c.factor << " x " << c.k);
        set_gui_scale(c.factor);
        EXPECT_EQ(gui_scale(), c.factor);
        EXPECT_EQ(gui_scaled(c.k), c.expected);
    }
    set_gui_scale(1.5f);
    EXPECT_EQ(gui_sidebar_width(), 600);
    EXPECT_EQ(gui_icon_size(), 36);
    set_gui_scale(1.0f);
}

TEST(GuiLabel, VisiblePart) {
    struct Case {
        const char* label;
        const char* visible;
    };
    for (const Case& c : std::initializer_list<Case>{{"Gain", "Gain"},
                                                     {"Gain##left", "Gain"},
                                                     {"##hidden", ""},
                                                     {"##", ""},
                                                     {"a##b###c", "a##b"},
                                                     {"Name###id", "Name"},
                                                     {"#", "#"},
                                                     {"", ""},
                                                     {"50%", "50%"}}) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(std::string(c.label, gui_label_visible_end(c.label)), c.visible);
    }
}

TEST_F(WidgetLayout, ValueColumnStaysAtScaledColumnAtAnyIndentation) {
    for (float factor : {1.0f, 1.25f, 1.5f}) {
        set_gui_scale(factor);
        for (float indent : {0.0f, 30.0f, 100.0f}) {
            SCOPED_TRACE(testing::Message() << "scale " << factor << ", indent " << indent);
            float value = 1.0f;
            ImVec2 groupMin, groupMax;
            gui.frame([&] {
                if (indent > 0) ImGui::Indent(indent);
                MirnDragFloat("Exposure", &value);
                groupMin = ImGui::GetItemRectMin();
                groupMax = ImGui::GetItemRectMax();
                if (indent > 0) ImGui::Unindent(indent);
            });
            EXPECT_EQ(groupMin.x, 8 + indent);  // the label starts at the indentation
            // The drag ends where the value column ends: sc(140) + sc(235) from the window's edge.
            EXPECT_EQ(groupMax.x, gui_scaled(140) + gui_scaled(235));
        }
    }
}

TEST_F(WidgetLayout, ValueColumnIgnoresGroupOffset) {
    float value = 0;
    ImVec2 max;
    gui.frame([&] {
        ImGui::Button("before");
        ImGui::SameLine();
        ImGui::BeginGroup();  // a group that starts further right
        MirnDragFloat("Inside", &value);
        max = ImGui::GetItemRectMax();
        ImGui::EndGroup();
    });
    EXPECT_EQ(max.x, 140 + 235);
}

// ProggyClean glyphs are 7 pixels wide: 18 letters are 126 pixels. With the window padding of
// 8, an extra indent of 6 makes the label end exactly at the value column, 7 one pixel beyond.
TEST_F(WidgetLayout, LabelWiderThanItsColumnIsCutAndShownAsTooltip) {
    const std::string text(18, 'A');
    for (float extraIndent : {6.0f, 7.0f}) {
        SCOPED_TRACE(extraIndent);
        const bool cut = extraIndent == 7.0f;
        float value = 0;
        auto body = [&] {
            ImGui::Indent(extraIndent);
            MirnDragFloat(text.c_str(), &value);
            ImGui::Unindent(extraIndent);
        };
        gui.mouseMove(ImVec2(8 + extraIndent + 20, 16));  // over the label
        gui.frames(2, body);
        EXPECT_EQ(ImGuiHarness::tooltipShown(), cut);
        bool clipped = false;
        for (const ImDrawCmd& cmd : ImGuiHarness::window()->DrawList->CmdBuffer) {
            clipped = clipped || (cmd.ClipRect.z == 140 - 2 && cmd.ElemCount > 0);
        }
        EXPECT_EQ(clipped, cut);  // cut 2 pixels before the value column
    }
}

TEST_F(WidgetLayout, RowsThatDifferOnlyAfterHashesKeepSeparateStates) {
    float left = 1.0f, right = 1.0f;
    ImVec2 leftRow;
    auto body = [&] {
        MirnDragFloat("Gain##left", &left, 0.1f);
        leftRow = ImGui::GetItemRectMin();
        MirnDragFloat("Gain##right", &right, 0.1f);
    };
    gui.frame(body);
    gui.drag(ImVec2(200, leftRow.y + 9), 10, 5, body);
    EXPECT_GT(left, 1.0f);
    EXPECT_EQ(right, 1.0f);
}

TEST_F(WidgetLayout, LabelFormatHidesWhatFollowsHashes) {
    ImVec2 size;
    gui.frame([&] {
        label("Value %d##%s", 5, "never formatted");
        size = ImGui::GetItemRectSize();
    });
    EXPECT_EQ(size.x, 7 * 7);  // "Value 5"
}

TEST_F(WidgetLayout, TextWithTooltipShowsLongTextWhole) {
    const std::string text(5000, 'x');
    ImVec2 size;
    auto body = [&] {
        MirnTextWithTooltip("%s", text.c_str());
        size = ImGui::GetItemRectSize();
    };
    gui.mouseMove(ImVec2(20, 14));
    gui.frames(2, body);
    EXPECT_NEAR(size.x, 5000 * 7, 1);  // (summed glyph advances round up once)
    EXPECT_TRUE(ImGuiHarness::tooltipShown());
}

TEST_F(WidgetLayout, SameLineRightAlignedNeedsRoomOnThePreviousLine) {
    // The previous line's button "abc" ends at 8 + 29; with spacing 8 and width 105 the item
    // needs a window wider than 150.
    for (float width : {150.0f, 151.0f, 400.0f}) {
        SCOPED_TRACE(width);
        bool placed = false;
        ImVec2 cursor, previous;
        gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(width, 100));
            ImGui::Begin("narrow", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::Button("abc");
            previous = ImGui::GetItemRectMin();
            placed = MirnSameLineRightAligned(105);
            cursor = ImGui::GetCursorScreenPos();
            ImGui::End();
        });
        EXPECT_EQ(placed, width > 150.0f);
        if (placed) {
            EXPECT_EQ(cursor.x, width - 105);
            EXPECT_EQ(cursor.y, previous.y);
        } else {
            EXPECT_EQ(cursor.x, 8);  // left alone on the next line
        }
    }
}

TEST_F(WidgetLayout, SameLineColumnAndSetCursorX) {
    ImVec2 column, cursor;
    gui.frame([&] {
        ImGui::Text("a");
        MirnSameLineColumn(200);
        column = ImGui::GetCursorScreenPos();
        ImGui::NewLine();
        MirnSetCursorX(50);
        cursor = ImGui::GetCursorScreenPos();
    });
    EXPECT_EQ(column.x, 200);
    EXPECT_EQ(cursor.x, 50 + 8);  // plus the item spacing
    float indent = 0;
    gui.frame([&] {
        ImGui::Indent(20);
        indent = MirnCurrentIndent();
        ImGui::Unindent(20);
    });
    EXPECT_EQ(indent, 28);
}

TEST_F(WidgetLayout, InactiveButtonStillReportsClicks) {
    int clicks = 0;
    auto body = [&] { clicks += MirnInactiveButton("Later") ? 1 : 0; };
    gui.click(ImVec2(20, 15), body);
    EXPECT_EQ(clicks, 1);
}

TEST_F(WidgetLayout, InactiveCheckboxesChangeNothingAndShareOneId) {
    ImGuiID active = 0;
    auto body = [&] {
        MirnInactiveCheckbox("First", true);
        MirnInactiveCheckbox("Second", false);
        if (ImGui::GetActiveID() != 0) active = ImGui::GetActiveID();
    };
    gui.frame(body);
    gui.click(ImVec2(150, 17), body);
    EXPECT_EQ(active, ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {"##MirnInactiveCheckbox"}));
}

// The greyed widgets: all their text (and arrows) grey, none of them opened by a single click,
// and the inactive tree node pushes nothing even when opened by a double click.
TEST(InactiveWidgets, AreGreyAndASingleClickOpensNothing) {
    const ImU32 grey = ImGui::ColorConvertFloat4ToU32(im_color(color_grey()));
    struct Case {
        const char* name;
        std::function<void()> draw;
        const char* openId;  // the tree node whose open state the clicks must not (or must) change
    };
    int depthChange = 0;
    const std::vector<Case> cases = {
        {"combo", [] { MirnInactiveCombo("Combo", "value"); }, nullptr},
        {"combo without text", [] { MirnInactiveCombo("Combo", nullptr); }, nullptr},
        {"menu item", [] { MirnInactiveMenuItem("Item", "Ctrl+I"); }, nullptr},
        {"header", [] { MirnInactiveHeader("Header"); }, "Header"},
        {"tree node",
         [&] {
             const int depth = ImGuiHarness::window()->DC.TreeDepth;
             MirnInactiveTreeNode("Node");
             depthChange = ImGuiHarness::window()->DC.TreeDepth - depth;
         },
         "Node"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImGuiHarness fresh;  // each widget in a context of its own
        const ImU32 white = ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_Text]);
        fresh.frames(2, c.draw);
        bool anyGrey = false, anyWhite = false;
        for (const ImDrawVert& v : ImGuiHarness::window()->DrawList->VtxBuffer) {
            anyGrey = anyGrey || v.col == grey;
            anyWhite = anyWhite || v.col == white;
        }
        EXPECT_TRUE(anyGrey);
        EXPECT_FALSE(anyWhite);
        fresh.click(ImVec2(40, 15), c.draw);
        EXPECT_EQ(ImGui::GetTopMostPopupModal(), nullptr);
        if (!c.openId) continue;
        ImGuiWindow* window = ImGuiHarness::window();
        const ImGuiID id = window->GetID(c.openId);
        EXPECT_EQ(window->DC.StateStorage->GetInt(id, 0), 0) << "a single click opened it";
        fresh.doubleClick(ImVec2(40, 15), c.draw);
        EXPECT_NE(window->DC.StateStorage->GetInt(id, 0), 0) << "a double click opens it";
        fresh.frame(c.draw);
        EXPECT_EQ(depthChange, 0);
    }
}

TEST_F(WidgetLayout, TooltipShowsOnlyWhileTheItemIsHovered) {
    auto body = [&] {
        ImGui::Button("item");
        tooltip_if_last_item_hovered("%d%%", 50);
    };
    gui.mouseMove(ImVec2(500, 500));
    gui.frames(2, body);
    EXPECT_FALSE(ImGuiHarness::tooltipShown());
    gui.mouseMove(ImVec2(15, 15));
    gui.frames(2, body);
    EXPECT_TRUE(ImGuiHarness::tooltipShown());
}

TEST_F(WidgetLayout, HelpMarkerAddsTheDocumentationLineOnlyWithAPage) {
    Engine engine = TestUtil::make_widget_test_engine();
    float heights[2] = {};
    for (int withPage = 0; withPage < 2; ++withPage) {
        auto body = [&] {
            ImGui::Button("item");
            MirnHelpMarker(engine.widgetServices(), withPage ? "scenes.md#head-mounted-displays" : nullptr, "Help %s", "text");
        };
        gui.mouseMove(ImVec2(15, 15));
        gui.frames(2, body);
        ASSERT_TRUE(ImGuiHarness::tooltipShown());
        heights[withPage] = ImGui::FindWindowByName("##Tooltip_00")->ContentSize.y;
    }
    EXPECT_GT(heights[1], heights[0]);  // one more line
}

// The anchor GitHub gives a Markdown heading: lower case, punctuation dropped, blanks as hyphens.
std::string heading_anchor(const std::string& heading) {
    std::string out;
    for (char c : heading) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '_' || c == '-') out += static_cast<char>(std::tolower(u));
        else if (c == ' ') out += '-';
    }
    return out;
}

// The anchors of the headings of a Markdown file (outside fenced blocks); empty when unreadable.
std::set<std::string> anchors_of(const std::string& path) {
    std::set<std::string> out;
    std::ifstream in(path);
    bool fenced = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("```", 0) == 0) fenced = !fenced;
        if (fenced || line.empty() || line[0] != '#') continue;
        const size_t text = line.find_first_not_of('#');
        if (text != std::string::npos && line[text] == ' ') out.insert(heading_anchor(line.substr(text + 1)));
    }
    return out;
}

// Every page a help button or marker names in the sources ("scenes.md#scene-cameras": a file of
// docs/ and one of its headings) is there in the tree's docs/, as documentation_page_path finds
// it beside the program, and no source names the pages of another manual.
TEST(GuiDocumentation, EveryPageTheSourcesNameIsAFileOfDocsWithThatHeading) {
    const std::string root = MIRN_SOURCE_ROOT;
    Engine engine = TestUtil::make_widget_test_engine(root + "/");
    EXPECT_TRUE(documentation_available(engine.widgetServices()));
    const std::regex named("\"([a-z0-9-]+\\.md)(#([a-z0-9_-]+))?\"");
    std::map<std::string, std::string> pages;  // page -> a source that names it
    for (const char* top : {"src", "plugins"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root + "/" + top)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            std::ifstream in(entry.path());
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(text.find("mirn-docs/"), std::string::npos) << entry.path();
            for (auto it = std::sregex_iterator(text.begin(), text.end(), named); it != std::sregex_iterator(); ++it) {
                pages.emplace((*it)[0].str().substr(1, (*it)[0].length() - 2), entry.path().string());
            }
        }
    }
    EXPECT_GE(pages.size(), 15u) << "the help buttons' pages are found";
    for (const auto& [page, source] : pages) {
        SCOPED_TRACE(page + " in " + source);
        const std::string file = documentation_page_path(engine.widgetServices(), page.c_str());
        EXPECT_EQ(file, root + "/docs/" + page.substr(0, page.find('#')));
        ASSERT_TRUE(std::filesystem::is_regular_file(file));
        if (page.find('#') != std::string::npos) {
            const std::set<std::string> anchors = anchors_of(file);
            EXPECT_TRUE(anchors.count(page.substr(page.find('#') + 1))) << "no such heading";
        }
    }
    Engine elsewhere = TestUtil::make_widget_test_engine(root + "/no such folder/");
    EXPECT_FALSE(documentation_available(elsewhere.widgetServices())) << "its buttons are greyed";
    // Every panel's "?" has a section of its own: the sidebar's list names the panels only.
    EXPECT_EQ(pages.count("interface.md#the-sidebar"), 0u) << pages["interface.md#the-sidebar"];
    EXPECT_EQ(pages.count("interface.md#statistics"), 1u) << "the Statistics panel's own section";
}

// The help window's anchors are the ones the pages link to (GitHub's, as worked out above).
TEST(HelpWindow, ItsAnchorsAreThePagesOwn) {
    for (const char* heading : {"The panorama video's editor", "Sources and capture devices", "Input at low frame rates",
                                "GStreamer pipelines", "Views: monitors, cylinder, dome (HMD), head-mounted displays"}) {
        SCOPED_TRACE(heading);
        EXPECT_EQ(markdown_heading_anchor(heading), heading_anchor(heading));
    }
}

// A page as blocks: headings with their anchors, items with their continuation lines, tables
// without their rule, fenced and indented code, paragraphs joined, inline marks taken out.
TEST(HelpWindow, AMarkdownPageBecomesItsBlocks) {
    const std::string page = "# Title\n\nSome `code` and a [link](other.md#x),\nwrapped.\n\n## The second part\n\n"
                             "- first item\n  goes on\n- **second**\n\n| Key | Does |\n|---|---|\n| Ctrl+Q | reset |\n\n"
                             "```\n# not a heading\n```\n\n    ./scripts/run.sh\n";
    const std::vector<HelpBlock> blocks = parse_help_page(page);
    struct Expected {
        HelpBlock::Kind kind;
        std::string text;
        std::string anchor;
    };
    const std::vector<Expected> expected{
        {HelpBlock::Kind::heading, "Title", "title"},
        {HelpBlock::Kind::paragraph, "Some code and a link, wrapped.", ""},
        {HelpBlock::Kind::heading, "The second part", "the-second-part"},
        {HelpBlock::Kind::item, "first item goes on", ""},
        {HelpBlock::Kind::item, "second", ""},
        {HelpBlock::Kind::table, "| Key | Does |", ""},
        {HelpBlock::Kind::table, "| Ctrl+Q | reset |", ""},
        {HelpBlock::Kind::code, "# not a heading", ""},
        {HelpBlock::Kind::code, "./scripts/run.sh", ""},
    };
    ASSERT_EQ(blocks.size(), expected.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(blocks[i].kind, expected[i].kind);
        EXPECT_EQ(blocks[i].text, expected[i].text);
        EXPECT_EQ(blocks[i].anchor, expected[i].anchor);
    }
}

// A panel's "?" shows its page in the station's own window, scrolled to its section, and no
// desktop opener is asked (on Xvfb as root none works). The section of a later heading lies
// further down the page.
TEST(HelpWindow, APanelsButtonShowsItsPageAtItsSection) {
    const std::string root = MIRN_SOURCE_ROOT;
    Engine engine = TestUtil::make_widget_test_engine(root + "/");
    ImGuiHarness gui;
    std::map<std::string, float> scrolled;
    for (const char* page : {"interface.md#the-sidebar", "interface.md#statistics", "interface.md#com-channels"}) {
        SCOPED_TRACE(page);
        close_help_page();
        const char* shownPage = page;
        auto body = [&] { documentation_button(engine.widgetServices(), shownPage, "?", ImVec2(24, 24)); };
        gui.frame(body);
        gui.click(ImVec2(20, 20), body);
        EXPECT_EQ(shown_help_page(), page);
        float scroll = -1;
        for (int i = 0; i < 3; ++i) {
            gui.frame([&] {
                draw_help_window();
                if (ImGuiWindow* help = ImGui::FindWindowByName("Help: interface.md###_help_window")) {
                    scroll = help->Scroll.y;
                }
            });
        }
        scrolled[page] = scroll;
    }
    EXPECT_GE(scrolled["interface.md#the-sidebar"], 0.0f);
    EXPECT_GT(scrolled["interface.md#statistics"], scrolled["interface.md#the-sidebar"]);
    EXPECT_GT(scrolled["interface.md#com-channels"], scrolled["interface.md#statistics"]);
    close_help_page();
    EXPECT_EQ(shown_help_page(), "");
}

class SectionHeader : public WidgetLayout {};

TEST_F(SectionHeader, ContentMovesIntoItsSettingsWindowAndBack) {
    bool poppedOut = true;
    bool shown = false;
    std::string drawnIn;
    auto body = [&] {
        shown = MirnCollapsingHeader("Colour", &poppedOut);
        if (shown) {
            drawnIn = ImGui::GetCurrentWindow()->Name;
            MirnEndCollapsingHeader();
        }
    };
    gui.frame(body);
    EXPECT_TRUE(shown);
    EXPECT_EQ(drawnIn, "Colour");  // the settings window has the label as its name

    // The grey header does not open on a click while the content is popped out.
    gui.click(ImVec2(60, 15), body);
    drawnIn.clear();
    poppedOut = false;  // as the settings window's close button does
    gui.frame(body);
    EXPECT_FALSE(shown);  // back under the header, which is closed
    gui.click(ImVec2(60, 15), body);
    EXPECT_TRUE(shown);
    EXPECT_EQ(drawnIn, ImGuiHarness::kWindowName);
}

TEST_F(SectionHeader, ItsButtonTogglesTheSettingsWindow) {
    bool poppedOut = false;
    auto body = [&] {
        if (MirnCollapsingHeader("Colour", &poppedOut)) MirnEndCollapsingHeader();
    };
    gui.frame(body);
    const ImGuiID button = ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {"Colour", "\xEE\xA1\xA9"});
    gui.activate(button, body);
    EXPECT_TRUE(poppedOut);
}

TEST_F(SectionHeader, ToggleHeaderSwitchesItsFlag) {
    bool enabled = false;
    bool open = true;
    auto body = [&] { open = MirnToggleHeader("Audio", &enabled); };
    gui.frame(body);
    EXPECT_FALSE(open);
    gui.activate(ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {"Audio", "\xEE\xA3\x8B"}), body);
    EXPECT_TRUE(enabled);
    gui.click(ImVec2(60, 15), body);  // now a real header: a click opens it
    EXPECT_TRUE(open);
}

TEST_F(SectionHeader, NestingOrUnmatchedEndIsAProgrammingError) {
    bool poppedOut = true;
    EXPECT_EXIT(gui.frame([&] {
        MirnCollapsingHeader("A", &poppedOut);
        MirnCollapsingHeader("B", &poppedOut);
    }),
                testing::KilledBySignal(SIGTRAP), "Assertion failed");
    EXPECT_EXIT(gui.frame([] { MirnEndCollapsingHeader(); }), testing::KilledBySignal(SIGTRAP), "Assertion failed");
}

}  // namespace
}  // namespace Mirn
