// The GUI manager's interface in real Dear ImGui frames over an engine with the services whose
// panels the sidebar shows (a GL context for the statistics' frame graph): the sidebar's panels
// in their order, the File menu opened and used, and the quit and visibility state.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "engine/engine.h"
#include "engine/engine_config.h"
#include "generated_settings/project_settings.h"
#include "graphics/log_capture.h"
#include "gui/gui_console.h"
#include "gui/imgui_harness.h"
#include "gui/manager/gui_manager.h"
#include "support/gl_test_context.h"
#include "support/test_support.h"
#include "utils/thread.h"
#include "window/window.h"

namespace Mirn {
namespace {

using TestUtil::ImGuiHarness;

class GuiManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (get_thread_role() != kThreadRender) set_thread_info("test render", kThreadRender);
        if (!gl_.ok()) GTEST_SKIP() << gl_.error();
        dir_ = TestUtil::make_temp_dir("gui_manager");
        if (dir_.back() != '/') dir_ += '/';
        EngineConfig config;
        config.applicationName = "MirnVR";
        config.settingsFilePath = dir_ + "mirn.conf";
        config.services.guiManager = config.services.statistics = config.services.recordingManager = true;
        config.services.playbackControls = config.services.inputSync = config.services.undoHistory = true;
        engine_ = Engine::New::createWith(config);
        ASSERT_TRUE(engine_);
        engine_.connectServices();
        ASSERT_TRUE(gui());
        gui().initRenderThread(engine_);
        ImGui::GetIO().DisplaySize = ImVec2(1280, 1000);
    }
    void TearDown() override { engine_ = Engine(); }

    GuiManager& gui() { return engine_.guiManager(); }
    std::function<void()> body() {
        return [this] { gui().drawInterface(); };
    }
    // The text one frame of the interface drew, read back from the frame's draw data: every
    // glyph quad starts with a vertex at its glyph's top-left atlas coordinate. Blanks draw
    // nothing, so the text comes without them. (ImGui's text log ends at the first window end.)
    std::string shown() {
        harness_.frame(body());
        std::map<std::pair<float, float>, char> glyphs;
        const ImFont* font = ImGui::GetFont();
        for (const ImFontGlyph& g : font->Glyphs) {
            if (g.Codepoint > 32 && g.Codepoint < 127) glyphs[{g.U0, g.V0}] = static_cast<char>(g.Codepoint);
        }
        std::string text;
        const ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; data != nullptr && l < data->CmdListsCount; ++l) {
            for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
                auto found = glyphs.find({v.uv.x, v.uv.y});
                if (found != glyphs.end()) text += found->second;
            }
            text += '\n';
        }
        return text;
    }
    static ImGuiID sidebar_id(std::initializer_list<const char*> scopes) {
        return ImGuiHarness::idInWindow(kSidebarWindowName, scopes);
    }
    // Opens the File menu of the sidebar's menu bar.
    void openFileMenu() {
        harness_.frame(body());  // the sidebar exists before its items are activated
        harness_.activate(sidebar_id({"##menubar", "File"}), body());
    }
    // Chooses an item of the open menu.
    void chooseMenuItem(const char* item) {
        ImGuiWindow* menu = ImGui::FindWindowByName("##Menu_00");
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(menu->Active);
        harness_.activate(ImHashStr(item, 0, menu->ID), body());
    }

    TestUtil::GlTestContext gl_;
    ImGuiHarness harness_;
    std::string dir_;
    Engine engine_;
};

size_t at(const std::string& text, const char* part) { return text.find(part); }

TEST_F(GuiManagerTest, SidebarShowsThePanelsInTheirOrder) {
    harness_.frame(body());  // a window's first frame lays out without drawing
    const std::string text = shown();
    ASSERT_NE(ImGui::FindWindowByName(kSidebarWindowName), nullptr);
    // The menu bar, then the panels: no scene, Raw Recording, inference, Statistics, Project Settings.
    const char* order[] = {"File", "Edit", "Window", "Help", "Nosceneselected", "RawRecording",
                           "Statistics", "ProjectSettings"};
    size_t previous = 0;
    for (const char* part : order) {
        SCOPED_TRACE(part);
        const size_t where = at(text, part);
        ASSERT_NE(where, std::string::npos) << text;
        EXPECT_GE(where, previous);
        previous = where;
    }
    EXPECT_LT(at(text, "Inference"), at(text, "Statistics")) << text;  // the inference section

    // Each header opens onto its service's panel.
    struct Case {
        const char* header;
        const char* content;  // a line only that panel draws
    };
    for (const Case& c : {Case{"Statistics###_statistics", "PerformanceMetrics"}, Case{"###_raw_recording", "StartRecording"},
                          Case{"Project Settings", "VideoSync"}}) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(at(shown(), c.content), std::string::npos);
        harness_.activate(sidebar_id({c.header, c.header}), body());
        const std::string open = shown();
        EXPECT_NE(at(open, c.content), std::string::npos) << open;
    }
}

TEST_F(GuiManagerTest, FileMenuListsTheProjectItems) {
    openFileMenu();
    const std::string text = shown();
    const char* items[] = {"Open...", "Ctrl+O", "Recent", "Save", "Ctrl+S", "SaveAs...", "Ctrl+Shift+S",
                           "CopyProjecttoClipboard", "Close", "Exit", "Alt+F4"};
    size_t previous = 0;
    for (const char* item : items) {
        SCOPED_TRACE(item);
        const size_t where = text.find(item, previous);
        ASSERT_NE(where, std::string::npos) << text;
        previous = where;
    }
    // Only a recorded project offers its conversion.
    EXPECT_EQ(at(text, "ConvertRecordingtoLive..."), std::string::npos);
    engine_.projectSettings().is_recorded = true;
    EXPECT_NE(at(shown(), "ConvertRecordingtoLive..."), std::string::npos);
}

TEST_F(GuiManagerTest, RecentListsTheEntriesInTheirOrderAndClears) {
    auto& recent = engine_.settings().recently_opened_projects;
    for (const char* name : {"/p/first.tproj", "/p/second.tproj"}) {
        Config::RecentlyOpenedProject entry;
        entry.project_path = name;
        entry.last_open_time = "2026-01-02";
        recent.push_back(entry);
    }
    openFileMenu();
    chooseMenuItem("Recent");
    const std::string text = shown();
    const size_t first = at(text, "[2026-01-02]/p/first.tproj");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_GT(at(text, "[2026-01-02]/p/second.tproj"), first);
    ImGuiWindow* submenu = ImGui::FindWindowByName("##Menu_01");
    ASSERT_NE(submenu, nullptr);
    harness_.activate(ImHashStr("  Clear recent projects list", 0, submenu->ID), body());
    EXPECT_TRUE(recent.empty());
}

TEST_F(GuiManagerTest, SaveWritesAProjectThatHasAPath) {
    const std::string path = dir_ + "saved.tproj";
    engine_.setProjectPath(path);
    ASSERT_FALSE(std::filesystem::exists(path));
    openFileMenu();
    chooseMenuItem("Save");
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_FALSE(gui().isQuitRequested());
}

TEST_F(GuiManagerTest, CloseKeepsAProjectWithUnsavedChangesOpen) {
    for (const bool unsaved : {true, false}) {
        int closes = 0;
        GuiProjectActions actions;
        actions.close = [&closes] { ++closes; };
        actions.hasUnsavedChanges = [unsaved] { return unsaved; };
        gui().setProjectActions(actions);
        TestUtil::CountingLogCapture log;
        openFileMenu();
        chooseMenuItem("Close");
        EXPECT_EQ(closes, unsaved ? 0 : 1) << "unsaved " << unsaved;
        EXPECT_EQ(log.count("The project has unsaved changes: save it before closing it"), unsaved ? 1 : 0);
    }
}

TEST_F(GuiManagerTest, ExitQuitsOnTheNextFrame) {
    openFileMenu();
    chooseMenuItem("Exit");
    // Without the confirmation the request is answered in the same frame.
    EXPECT_TRUE(gui().isQuitRequested());
}

TEST_F(GuiManagerTest, AQuitRequestIsAnsweredByTheNextFrame) {
    gui().requestQuit();
    EXPECT_FALSE(gui().isQuitRequested());
    harness_.frame(body());
    EXPECT_TRUE(gui().isQuitRequested());
}

TEST_F(GuiManagerTest, TheHideButtonNamesItsShortcutAndHidesTheSidebar) {
    engine_.settings().shortcut_settings.toggle_hide_gui.shift_down = true;  // Ctrl+Shift+H
    const char* label = "Hide GUI (Ctrl+Shift+H)";
    EXPECT_NE(at(shown(), "HideGUI(Ctrl+Shift+H)"), std::string::npos);
    harness_.activate(sidebar_id({label}), body());
    EXPECT_FALSE(gui().isGuiVisible());
    EXPECT_EQ(at(shown(), "Statistics"), std::string::npos) << "a hidden GUI draws no sidebar";
}

TEST(GuiManagerState, QuitAndVisibility) {
    Window none;
    GuiConsole console = GuiConsole::New::create();
    GuiManager gui = GuiManager::New::create(none, console);
    ASSERT_TRUE(gui);
    EXPECT_EQ(gui.console(), &console);
    EXPECT_EQ(gui.guiContext(), nullptr);

    gui.requestQuit();
    EXPECT_FALSE(gui.isQuitRequested());
    gui.quitWithoutPrompt();
    EXPECT_TRUE(gui.isQuitRequested());

    EXPECT_TRUE(gui.isGuiVisible());
    gui.toggleGuiHidden();
    EXPECT_FALSE(gui.isGuiVisible());
    gui.setGuiHidden(false);
    gui.lockGuiHidden(true);  // locking hides, and showing does nothing while locked
    EXPECT_FALSE(gui.isGuiVisible());
    gui.setGuiHidden(false);
    gui.toggleGuiHidden();
    EXPECT_FALSE(gui.isGuiVisible());
    gui.lockGuiHidden(false);  // unlocking alone does not show it
    EXPECT_FALSE(gui.isGuiVisible());
    gui.setGuiHidden(false);
    EXPECT_TRUE(gui.isGuiVisible());
}

}  // namespace
}  // namespace Mirn
