// The GUI manager's interface in real Dear ImGui frames over an engine with the services whose
// panels the sidebar shows (a GL context for the statistics' frame graph): the sidebar's panels
// in their order, the File menu opened and used, and the quit and visibility state.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_config.h"
#include "entity/entity.h"
#include "entity/entity_factory.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "graphics/gl/global.h"
#include "graphics/log_capture.h"
#include "gui/gui_console.h"
#include "gui/gui_scale.h"
#include "gui/imgui_harness.h"
#include "camera/camera_fps.h"
#include "graphics/im_draw/im_draw_context.h"
#include "graphics/texture/image_filter.h"
#include "gui/gizmo/gizmo.h"
#include "gui/manager/gui_fonts.h"
#include "gui/manager/gui_icons.h"
#include "gui/manager/gui_manager.h"
#include "gui/manager/gui_style.h"
#include "renderer/cylindrical_renderer.h"
#include "renderer/dome_renderer.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "support/gl_test_context.h"
#include "support/test_support.h"
#include "utils/log.h"
#include "utils/thread.h"
#include "utils/version.h"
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
    // The text one window drew in the last frame (its own draw list), without blanks.
    static std::string drawnBy(const char* windowName) {
        const ImGuiWindow* window = ImGui::FindWindowByName(windowName);
        if (window == nullptr || !window->Active) return {};
        std::map<std::pair<float, float>, char> glyphs;
        for (const ImFontGlyph& g : ImGui::GetFont()->Glyphs) {
            if (g.Codepoint > 32 && g.Codepoint < 127) glyphs[{g.U0, g.V0}] = static_cast<char>(g.Codepoint);
        }
        std::string text;
        for (const ImDrawVert& v : window->DrawList->VtxBuffer) {
            auto found = glyphs.find({v.uv.x, v.uv.y});
            if (found != glyphs.end()) text += found->second;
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

    // Whether the popup is showing after the last frame.
    static bool popupShowing(const char* name) {
        ImGuiWindow* popup = ImGui::FindWindowByName(name);
        return popup != nullptr && popup->Active;
    }
    // Clicks a button of a showing popup.
    void answer(const char* popupName, const char* button) {
        ImGuiWindow* popup = ImGui::FindWindowByName(popupName);
        ASSERT_TRUE(popup != nullptr && popup->Active) << popupName << " is not showing";
        harness_.activate(ImHashStr(button, 0, popup->ID), body());
    }

    static constexpr const char* kQuitPopupName = "Really quit";
    static constexpr const char* kClosePopupName = "Really Close";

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

// Window > Fullscreen shows its key, the one the settings give it (Alt+Enter by default).
TEST_F(GuiManagerTest, WindowMenuShowsTheFullscreenKey) {
    harness_.frame(body());
    harness_.activate(sidebar_id({"##menubar", "Window"}), body());
    std::string text = shown();
    EXPECT_NE(at(text, "FullscreenAlt+Enter"), std::string::npos) << text;
    engine_.settings().shortcut_settings.toggle_fullscreen.key = Mirn::Key::key_f11;
    engine_.settings().shortcut_settings.toggle_fullscreen.alt_down = false;
    text = shown();
    EXPECT_NE(at(text, "FullscreenF11"), std::string::npos) << text;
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

// An entry whose file cannot be reached now (a share not mounted) is listed greyed with "not
// reachable", after the reachable one before it, and stays until the user asks: "Remove
// unreachable entries" drops it and keeps the one that is there.
TEST_F(GuiManagerTest, RecentKeepsAnUnreachableEntryUntilTheUserRemovesIt) {
    const std::string there = dir_ + "there.tproj";
    ASSERT_TRUE(Config::ProjectSettings().save(there.c_str(), false));
    auto& recent = engine_.settings().recently_opened_projects;
    for (const std::string& path : {there, std::string("/media/share/gone.tproj")}) {
        Config::RecentlyOpenedProject entry;
        entry.project_path = path;
        entry.last_open_time = "2026-01-02";
        recent.push_back(entry);
    }
    openFileMenu();
    chooseMenuItem("Recent");
    const std::string text = shown();
    const size_t gone = at(text, "/media/share/gone.tproj");
    ASSERT_NE(gone, std::string::npos) << text;
    EXPECT_NE(at(text, "notreachable"), std::string::npos) << text;
    EXPECT_GT(at(text, "notreachable"), gone) << text;
    EXPECT_EQ(text.find("notreachable"), text.rfind("notreachable")) << "only the entry that is not there: " << text;
    ImGuiWindow* submenu = ImGui::FindWindowByName("##Menu_01");
    ASSERT_NE(submenu, nullptr);
    harness_.activate(ImHashStr("  Remove unreachable entries", 0, submenu->ID), body());
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0].project_path, there);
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

// Close asks first; the question depends on unsaved changes, and each answer does what it says.
TEST_F(GuiManagerTest, CloseAsksAndEachAnswerDoesWhatItSays) {
    const std::string path = dir_ + "answered.tproj";
    engine_.setProjectPath(path);
    struct Case {
        bool unsaved;
        const char* question;  // as drawn, without blanks
        const char* answer;
        int closes;
        int saves;
    };
    const Case cases[] = {
        {false, "Areyousureyouwanttoclosetheproject?", "Close", 1, 0},
        {false, "Areyousureyouwanttoclosetheproject?", "Cancel", 0, 0},
        {true, "Savechangesbeforeclosing?", "Save and close", 1, 1},
        {true, "Savechangesbeforeclosing?", "Close without saving", 1, 0},
        {true, "Savechangesbeforeclosing?", "Cancel", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.answer) + (c.unsaved ? ", unsaved" : ", saved"));
        int closes = 0;
        std::vector<std::string> saves;
        GuiProjectActions actions;
        actions.close = [&closes] { ++closes; };
        actions.save = [&saves](const std::string& p) {
            saves.push_back(p);
            return true;
        };
        actions.hasUnsavedChanges = [&c] { return c.unsaved; };
        gui().setProjectActions(actions);
        openFileMenu();
        chooseMenuItem("Close");
        EXPECT_EQ(closes, 0) << "nothing closes before the answer";
        const std::string asked = shown();
        EXPECT_NE(at(asked, c.question), std::string::npos) << asked;
        answer(kClosePopupName, c.answer);
        EXPECT_EQ(closes, c.closes);
        EXPECT_EQ(saves, std::vector<std::string>(static_cast<size_t>(c.saves), path));
        harness_.frame(body());
        EXPECT_FALSE(popupShowing(kClosePopupName)) << "the question is gone after the answer";
    }
}

// Opening another project over unsaved changes asks first, from File > Recent and from the
// manager's open (the shortcut's and a plug-in's road); each answer does what it says, and
// "Cancel" opens nothing. Without unsaved changes the project opens at once, unasked.
TEST_F(GuiManagerTest, OpeningOverUnsavedChangesAsksAndEachAnswerDoesWhatItSays) {
    const std::string path = dir_ + "open.tproj";
    engine_.setProjectPath(path);
    Config::RecentlyOpenedProject entry;
    entry.project_path = "/p/other.tproj";
    entry.last_open_time = "2026-01-02";
    engine_.settings().recently_opened_projects = {entry};
    struct Case {
        bool unsaved;
        const char* answer;  // nothing: no question
        int opens;
        int saves;
    };
    const Case cases[] = {
        {false, nullptr, 1, 0},
        {true, "Save and open", 1, 1},
        {true, "Open without saving", 1, 0},
        {true, "Cancel", 0, 0},
    };
    for (const bool fromMenu : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.answer != nullptr ? c.answer : "unasked") + (fromMenu ? ", Recent" : ", open"));
            std::vector<std::string> opened;
            int saves = 0;
            GuiProjectActions actions;
            actions.open = [&opened](const std::string& p, const std::string&) { opened.push_back(p); };
            actions.save = [&saves](const std::string&) {
                ++saves;
                return true;
            };
            actions.hasUnsavedChanges = [&c] { return c.unsaved; };
            gui().setProjectActions(actions);
            harness_.frame(body());  // the interface has drawn (it can ask)
            if (fromMenu) {
                openFileMenu();
                chooseMenuItem("Recent");
                ImGuiWindow* submenu = ImGui::FindWindowByName("##Menu_01");
                ASSERT_NE(submenu, nullptr);
                harness_.activate(ImHashStr("[2026-01-02] /p/other.tproj", 0, submenu->ID), body());
            } else {
                ASSERT_TRUE(gui().openProject("/p/other.tproj", "a plug-in"));
            }
            if (c.answer != nullptr) {
                EXPECT_TRUE(opened.empty()) << "nothing opens before the answer";
                harness_.frame(body());
                const std::string asked = shown();
                EXPECT_NE(at(asked, "Savechangesbeforeopeninganotherproject?"), std::string::npos) << asked;
                EXPECT_NE(at(asked, "/p/other.tproj"), std::string::npos) << asked;
                answer("Really Open", c.answer);
            }
            EXPECT_EQ(opened, std::vector<std::string>(static_cast<size_t>(c.opens), "/p/other.tproj"));
            EXPECT_EQ(saves, c.saves);
            harness_.frame(body());
            EXPECT_FALSE(popupShowing("Really Open")) << "the question is gone after the answer";
        }
    }
}

// With no path, "Save and close" and "Save and open" open the save dialog: the project closes (or
// the other one opens) once a file is chosen and saved, and nothing happens when the dialog is
// cancelled.
TEST_F(GuiManagerTest, SaveAndCloseOrOpenWithoutAPathGoesOnOnlyAfterTheSave) {
    struct Case {
        const char* popup;
        const char* saveAnswer;
    };
    for (const Case c : {Case{kClosePopupName, "Save and close"}, Case{"Really Open", "Save and open"}}) {
        for (const char* dialogAnswer : {"Cancel", "Ok"}) {
            SCOPED_TRACE(std::string(c.saveAnswer) + ", " + dialogAnswer);
            int goneOn = 0;  // closes or opens
            int saves = 0;
            GuiProjectActions actions;
            actions.close = [&goneOn] { ++goneOn; };
            actions.open = [&goneOn](const std::string&, const std::string&) { ++goneOn; };
            actions.save = [&saves](const std::string&) {
                ++saves;
                return true;
            };
            actions.hasUnsavedChanges = [] { return true; };
            gui().setProjectActions(actions);
            if (c.popup == kClosePopupName) {
                openFileMenu();
                chooseMenuItem("Close");
            } else {
                harness_.frame(body());  // the interface has drawn (it can ask)
                ASSERT_TRUE(gui().openProject("/p/other.tproj"));
                harness_.frame(body());
            }
            harness_.frame(body());
            answer(c.popup, c.saveAnswer);
            harness_.frame(body());
            EXPECT_EQ(goneOn, 0);
            ASSERT_TRUE(popupShowing("Save project file")) << shown();
            answer("Save project file", dialogAnswer);
            harness_.frames(2, body());
            const bool chosen = std::string(dialogAnswer) == "Ok";
            EXPECT_EQ(saves, chosen ? 1 : 0);
            EXPECT_EQ(goneOn, chosen ? 1 : 0);
            // A later save with a path (Save) closes or opens nothing.
            engine_.setProjectPath(dir_ + "later.tproj");
            openFileMenu();
            chooseMenuItem("Save");
            harness_.frames(2, body());
            EXPECT_EQ(goneOn, chosen ? 1 : 0);
            engine_.setProjectPath("");
        }
    }
}

// "Save and quit" on a project without a path asks for the file, with the interface shown or
// hidden; cancelling that keeps running.
TEST_F(GuiManagerTest, SaveAndQuitWithoutAPathKeepsRunningWhenTheSaveIsCancelled) {
    GuiProjectActions actions;
    actions.save = [](const std::string&) {
        ADD_FAILURE() << "nothing is saved";
        return false;
    };
    actions.hasUnsavedChanges = [] { return true; };
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "hidden" : "shown");
        engine_.guiManager() = GuiManager::New::create(engine_.window(), engine_.console());
        gui().initRenderThread(engine_);
        gui().setProjectActions(actions);
        gui().setGuiHidden(hidden);
        gui().requestQuit();
        harness_.frames(2, body());
        answer(kQuitPopupName, "Save and quit");
        harness_.frame(body());
        EXPECT_FALSE(gui().isQuitRequested());
        ASSERT_TRUE(popupShowing("Save project file")) << shown();
        answer("Save project file", "Cancel");
        harness_.frames(2, body());
        EXPECT_FALSE(gui().isQuitRequested());
        // The program runs on, and a new request asks again.
        gui().requestQuit();
        harness_.frames(2, body());
        EXPECT_TRUE(popupShowing(kQuitPopupName));
        EXPECT_FALSE(gui().isQuitRequested());
        ImGui::GetCurrentContext()->OpenPopupStack.resize(0);
    }
}

// Quitting asks the same way; only a quit answer ends the program, and "Save and quit" saves first.
TEST_F(GuiManagerTest, ExitAsksAndEachAnswerDoesWhatItSays) {
    struct Case {
        bool unsaved;
        const char* question;
        const char* answer;
        bool quits;
        int saves;
    };
    const Case cases[] = {
        {false, "Areyousureyouwanttoquit?", "Quit", true, 0},
        {false, "Areyousureyouwanttoquit?", "Cancel", false, 0},
        {true, "Savechangesbeforequitting?", "Save and quit", true, 1},
        {true, "Savechangesbeforequitting?", "Quit without saving", true, 0},
        {true, "Savechangesbeforequitting?", "Cancel", false, 0},
    };
    engine_.setProjectPath(dir_ + "quit.tproj");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.answer) + (c.unsaved ? ", unsaved" : ", saved"));
        // A fresh manager for each case (a quit cannot be taken back), without the popup that
        // the last quit left showing.
        ImGui::GetCurrentContext()->OpenPopupStack.resize(0);
        engine_.guiManager() = GuiManager::New::create(engine_.window(), engine_.console());
        gui().initRenderThread(engine_);
        int saves = 0;
        GuiProjectActions actions;
        actions.save = [&saves](const std::string&) {
                ++saves;
                return true;
            };
        actions.hasUnsavedChanges = [&c] { return c.unsaved; };
        gui().setProjectActions(actions);
        openFileMenu();
        chooseMenuItem("Exit");
        EXPECT_FALSE(gui().isQuitRequested()) << "nothing ends before the answer";
        const std::string asked = shown();
        EXPECT_NE(at(asked, c.question), std::string::npos) << asked;
        answer(kQuitPopupName, c.answer);
        EXPECT_EQ(gui().isQuitRequested(), c.quits);
        EXPECT_EQ(saves, c.saves);
    }
}

// "Save and quit", "Save and close" and "Save and open" whose save fails (a full disk, a folder
// gone): nothing ends, closes or opens, which would drop the changes the save was to keep; the
// question stays for another answer.
TEST_F(GuiManagerTest, ASaveThatFailsKeepsTheProjectAndItsQuestion) {
    engine_.setProjectPath(dir_ + "kept.tproj");
    for (const char* popup : {kQuitPopupName, kClosePopupName, "Really Open"}) {
        SCOPED_TRACE(popup);
        ImGui::GetCurrentContext()->OpenPopupStack.resize(0);
        engine_.guiManager() = GuiManager::New::create(engine_.window(), engine_.console());
        gui().initRenderThread(engine_);
        int saves = 0, closes = 0;
        std::vector<std::string> opened;
        GuiProjectActions actions;
        actions.save = [&saves](const std::string&) {
            ++saves;
            return false;
        };
        actions.close = [&closes] { ++closes; };
        actions.open = [&opened](const std::string& p, const std::string&) { opened.push_back(p); };
        actions.hasUnsavedChanges = [] { return true; };
        gui().setProjectActions(actions);
        harness_.frame(body());
        const std::string which = popup;
        if (which == "Really Open") {
            ASSERT_TRUE(gui().openProject("/p/other.tproj", "a plug-in"));
            harness_.frame(body());
        } else {
            openFileMenu();
            chooseMenuItem(which == kQuitPopupName ? "Exit" : "Close");
        }
        answer(popup, which == kQuitPopupName ? "Save and quit" : which == kClosePopupName ? "Save and close" : "Save and open");
        harness_.frame(body());
        EXPECT_EQ(saves, 1);
        EXPECT_FALSE(gui().isQuitRequested());
        EXPECT_EQ(closes, 0);
        EXPECT_TRUE(opened.empty());
        EXPECT_TRUE(popupShowing(popup)) << "the question stays for another answer";
    }
}

// A save over a project file that another program changed since the engine read it asks first:
// File > Save in a question of its own ("Project Changed on Disk"), and "Save and quit", "Save
// and close" and "Save and open" in the place of their question. Cancel writes nothing (the
// question before it comes back); Overwrite saves, and what waited for the save goes ahead.
TEST_F(GuiManagerTest, ASaveOverAProjectChangedOnDiskAsksFirst) {
    const std::string path = dir_ + "changed.tproj";
    ASSERT_TRUE(Config::ProjectSettings().save(path.c_str(), false));
    ASSERT_TRUE(engine_.loadProject(path));
    TestUtil::write_text(path, TestUtil::read_text(path) + "\n");  // another program's edit
    ASSERT_TRUE(engine_.projectChangedOnDisk());
    const char* const kOverwritePopupName = "Project Changed on Disk";
    const char* const kMenuSave = "File > Save";
    for (const char* popup : {kMenuSave, kQuitPopupName, kClosePopupName, "Really Open"}) {
        SCOPED_TRACE(popup);
        ImGui::GetCurrentContext()->OpenPopupStack.resize(0);
        engine_.guiManager() = GuiManager::New::create(engine_.window(), engine_.console());
        gui().initRenderThread(engine_);
        int saves = 0, closes = 0;
        std::vector<std::string> opened;
        GuiProjectActions actions;
        actions.save = [&saves, &path](const std::string& p) {
            EXPECT_EQ(p, path);
            ++saves;
            return true;
        };
        actions.close = [&closes] { ++closes; };
        actions.open = [&opened](const std::string& p, const std::string&) { opened.push_back(p); };
        actions.hasUnsavedChanges = [] { return true; };
        actions.changedOnDisk = [this] { return engine_.projectChangedOnDisk(); };
        gui().setProjectActions(actions);
        harness_.frame(body());
        const std::string which = popup;
        const bool menuSave = which == kMenuSave;
        const char* asker = menuSave ? kOverwritePopupName : popup;
        const auto askToSave = [&] {
            if (menuSave) {
                openFileMenu();
                chooseMenuItem("Save");
                return;
            }
            if (!popupShowing(popup)) {
                if (which == "Really Open") {
                    ASSERT_TRUE(gui().openProject("/p/other.tproj", "a plug-in"));
                    harness_.frame(body());
                } else {
                    openFileMenu();
                    chooseMenuItem(which == kQuitPopupName ? "Exit" : "Close");
                }
            }
            answer(popup, which == kQuitPopupName    ? "Save and quit"
                          : which == kClosePopupName ? "Save and close"
                                                     : "Save and open");
        };
        askToSave();
        harness_.frame(body());
        EXPECT_EQ(saves, 0) << "nothing is written before the answer";
        const std::string asked = shown();
        EXPECT_NE(at(asked, "Theprojectfilechangedondisksinceitwasopenedorsavedhere:"), std::string::npos) << asked;
        ASSERT_TRUE(popupShowing(asker));
        answer(asker, "Cancel");
        harness_.frame(body());
        EXPECT_EQ(saves, 0);
        EXPECT_FALSE(gui().isQuitRequested());
        EXPECT_EQ(closes, 0);
        EXPECT_TRUE(opened.empty());
        if (menuSave) {
            EXPECT_FALSE(popupShowing(kOverwritePopupName));
        } else {
            EXPECT_TRUE(popupShowing(popup)) << "the question before it comes back";
            EXPECT_NE(at(shown(), "Savechangesbefore"), std::string::npos);
        }

        askToSave();
        harness_.frame(body());
        ASSERT_TRUE(popupShowing(asker));
        answer(asker, "Overwrite");
        harness_.frame(body());
        EXPECT_EQ(saves, 1);
        EXPECT_EQ(gui().isQuitRequested(), which == kQuitPopupName);
        EXPECT_EQ(closes, which == kClosePopupName ? 1 : 0);
        EXPECT_EQ(opened.size(), which == "Really Open" ? 1u : 0u);
    }
}

TEST_F(GuiManagerTest, AQuitRequestAsksOnTheNextFrame) {
    gui().requestQuit();
    EXPECT_FALSE(gui().isQuitRequested());
    harness_.frame(body());
    EXPECT_TRUE(popupShowing(kQuitPopupName));
    EXPECT_FALSE(gui().isQuitRequested());
}

// "No Prompt on Exit": a quit request ends at once, and Close says "Closing ..." and closes.
TEST_F(GuiManagerTest, NoPromptOnExitQuitsAndClosesWithoutAsking) {
    engine_.settings().window.force_quit_on_exit = true;
    int closes = 0;
    GuiProjectActions actions;
    actions.close = [&closes] { ++closes; };
    actions.hasUnsavedChanges = [] { return true; };
    gui().setProjectActions(actions);
    openFileMenu();
    chooseMenuItem("Close");
    EXPECT_EQ(closes, 1);
    gui().requestQuit();
    harness_.frame(body());
    EXPECT_TRUE(gui().isQuitRequested());
}

// An empty project (one scene, nothing in it) shows "Quitting ..." for one frame and ends.
TEST_F(GuiManagerTest, QuittingAnEmptyProjectAsksNothing) {
    engine_.sceneManager() = SceneManager::New::create();
    engine_.sceneManager().initRenderThread(engine_);  // with its first, empty scene
    GuiProjectActions actions;
    actions.hasUnsavedChanges = [] { return true; };
    gui().setProjectActions(actions);
    gui().requestQuit();
    ASSERT_EQ(engine_.sceneManager().getScenes().size(), 1u);
    ASSERT_TRUE(engine_.sceneManager().getScenes()[0]->getRootEntity()->getChildren().empty());
    harness_.frame(body());  // a new popup sizes itself in its first frame, unseen
    EXPECT_TRUE(popupShowing(kQuitPopupName));
    EXPECT_FALSE(gui().isQuitRequested());
    harness_.frame(body());
    EXPECT_TRUE(gui().isQuitRequested());
    // A project with something in it asks.
    engine_.guiManager() = GuiManager::New::create(engine_.window(), engine_.console());
    gui().initRenderThread(engine_);
    gui().setProjectActions(actions);
    ImGui::GetCurrentContext()->OpenPopupStack.resize(0);
    Config::EntitySettings child;
    child.id = "child";
    engine_.sceneManager().getActiveScene()->getRootEntity()->addChildWithSettings(
        instantiate_entity(&engine_, &child, engine_.appKind()), std::move(child));
    gui().requestQuit();
    harness_.frames(3, body());
    EXPECT_FALSE(gui().isQuitRequested());
    EXPECT_NE(at(shown(), "Savechangesbeforequitting?"), std::string::npos);
}

// A hidden interface still asks: the quit confirmation is drawn and answered.
TEST_F(GuiManagerTest, AHiddenInterfaceStillAsksBeforeQuitting) {
    GuiProjectActions actions;
    actions.hasUnsavedChanges = [] { return false; };
    gui().setProjectActions(actions);
    gui().setGuiHidden(true);
    gui().requestQuit();
    harness_.frame(body());
    const std::string text = shown();
    EXPECT_EQ(at(text, "Statistics"), std::string::npos) << "no sidebar while hidden";
    EXPECT_NE(at(text, "Areyousureyouwanttoquit?"), std::string::npos) << text;
    answer(kQuitPopupName, "Quit");
    EXPECT_TRUE(gui().isQuitRequested());
}

// Help > About and Help > System Information open their popups with their rows.
TEST_F(GuiManagerTest, HelpOpensAboutAndSystemInformation) {
    struct Case {
        const char* item;
        const char* popup;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"  About", "About", {"MirnVRismadewithlovebyTivrek", "Version:", kVersion, "GitHash:", kGitHash, "Buildtime:"}},
        {"  System Information", "System Information",
         {"GraphicsVendor:", "GraphicsRenderer:", "OpenGLVersion:", "WindowSize:", "FramebufferSize:", "UIScale:",
          "Monitors:"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        harness_.frame(body());
        harness_.activate(sidebar_id({"##menubar", "Help"}), body());
        ImGuiWindow* menu = ImGui::FindWindowByName("##Menu_00");
        ASSERT_NE(menu, nullptr);
        harness_.activate(ImHashStr(c.item, 0, menu->ID), body());
        const std::string text = shown();
        size_t previous = 0;
        for (const std::string& row : c.rows) {
            const size_t where = text.find(row, previous);
            ASSERT_NE(where, std::string::npos) << row << " in\n" << text;
            previous = where;
        }
        answer(c.popup, "Ok");
        harness_.frame(body());
        EXPECT_FALSE(popupShowing(c.popup));
    }
}

TEST_F(GuiManagerTest, TheHideButtonNamesItsShortcutAndHidesTheSidebar) {
    engine_.settings().shortcut_settings.toggle_hide_gui.shift_down = true;  // Ctrl+Shift+H
    const char* label = "Hide GUI (Ctrl+Shift+H)";
    EXPECT_NE(at(shown(), "HideGUI(Ctrl+Shift+H)"), std::string::npos);
    harness_.activate(sidebar_id({label}), body());
    EXPECT_FALSE(gui().isGuiVisible());
    EXPECT_EQ(at(shown(), "Statistics"), std::string::npos) << "a hidden GUI draws no sidebar";
}

// The Application Settings header sits after Project Settings and edits the application settings,
// which the engine's auto-save then writes to the settings file.
TEST_F(GuiManagerTest, ApplicationSettingsEditsAndSavesTheSettings) {
    ImGui::GetIO().DisplaySize = ImVec2(1280, 2400);  // the whole open panel on screen
    harness_.frame(body());
    const std::string closed = shown();
    EXPECT_LT(at(closed, "ProjectSettings"), at(closed, "ApplicationSettings(VSync)")) << closed;
    EXPECT_LT(at(closed, "ApplicationSettings(VSync)"), at(closed, "HideGUI(")) << closed;

    harness_.activate(sidebar_id({kApplicationSettingsHeaderId, kApplicationSettingsHeaderId}), body());
    const std::string open = shown();
    const char* rows[] = {"RenderingMode", "VSync", "MSAA", "ScrollMode", "MouseInverted", "InhibitMouseLook",
                          "GUIColorMode", "FullProjectFiles", "NoPromptonExit", "AutoTemplate", "CameraCalibration",
                          "ShrinkViewWhenGU", "HideGUIonStartup", "HMDSelection", "EnableCrashUpload",
                          "KeyboardShortcuts", "LogSettings"};
    size_t previous = at(open, "ApplicationSettings");
    for (const char* row : rows) {
        SCOPED_TRACE(row);
        const size_t where = open.find(row, previous);
        ASSERT_NE(where, std::string::npos) << open;
        previous = where;
    }

    // A check box edits its field; the next engine update hands the settings file's write over
    // to the settings writer.
    Config::MirnSettings& settings = engine_.settings();
    ASSERT_FALSE(settings.window.force_quit_on_exit);
    harness_.activate(sidebar_id({"No Prompt on Exit", "##checkbox"}), body());
    EXPECT_TRUE(settings.window.force_quit_on_exit);
    engine_.update(Ray(), Ray(), PointerButtons());
    EXPECT_TRUE(TestUtil::wait_for(
        [this] {
            Option<Config::MirnSettings> saved = Config::MirnSettings::New::load((dir_ + "mirn.conf").c_str());
            return saved.hasValue() && saved.value.window.force_quit_on_exit;
        },
        10));

    // MSAA is taken at start: a change says so.
    harness_.activate(sidebar_id({"MSAA", "##checkbox"}), body());
    EXPECT_FALSE(settings.window.msaa);
    EXPECT_NE(at(shown(), "RestartapplicationtodisableMSAA"), std::string::npos);

    // VSync toggled here applies at once (no note); changed behind the panel's back (a reloaded
    // settings file) it needs a restart.
    harness_.activate(sidebar_id({"VSync", "##checkbox"}), body());
    EXPECT_FALSE(settings.window.vsync);
    EXPECT_EQ(at(shown(), "RestartapplicationtodisableVSync"), std::string::npos);
    settings.window.vsync = true;
    EXPECT_NE(at(shown(), "RestartapplicationtoenableVSync"), std::string::npos);

    // The custom layout of separate projections: its records, the last one kept.
    settings.window.rendering_mode = Config::RenderingMode::separate_projections;
    settings.window.per_monitor_projection_layout = Config::SeparateProjectionLayout::custom;
    harness_.frame(body());
    harness_.activate(sidebar_id({"Separate Projections"}), body());
    const std::string custom = shown();
    EXPECT_NE(at(custom, "Monitor1Corners"), std::string::npos) << custom;
    harness_.activate(sidebar_id({"Separate Projections", "Add"}), body());
    EXPECT_EQ(settings.window.custom_monitor_projections.size(), 2u);
    harness_.activate(sidebar_id({"Separate Projections", "Delete Last"}), body());
    harness_.activate(sidebar_id({"Separate Projections", "Delete Last"}), body());
    EXPECT_EQ(settings.window.custom_monitor_projections.size(), 1u) << "the last record stays";
    settings.window.rendering_mode = Config::RenderingMode::single_projection;

    // In 3D only the eye separation replaces the window, rendering, VSync and MSAA rows.
    settings.window.use_3d = true;
    const std::string stereo = shown();
    EXPECT_NE(at(stereo, "EyeSeparation"), std::string::npos) << stereo;
    for (const char* gone : {"RenderingMode", "MSAA"}) EXPECT_EQ(at(stereo, gone), std::string::npos) << gone;
    settings.window.use_3d = false;

    // A stored dome mode is kept and says that a window needs a fullscreen mode for it; with the
    // render thread's renderers given, the mode's panel follows the combo.
    settings.window.rendering_mode = Config::RenderingMode::dome;
    const std::string dome = shown();
    EXPECT_NE(at(dome, "Dome"), std::string::npos) << dome;
    EXPECT_NE(at(dome, "Thedomeoutputneedsafullscreenwindowmode"), std::string::npos) << dome;
    EXPECT_EQ(settings.window.rendering_mode, Config::RenderingMode::dome);
    std::unique_ptr<DomeRenderer> domeRenderer = DomeRenderer::create(engine_);
    std::unique_ptr<CylindricalRenderer> cylinderRenderer = CylindricalRenderer::create(engine_);
    gui().setOutputRenderers(domeRenderer.get(), cylinderRenderer.get());
    EXPECT_NE(at(shown(), "DomeRenderer"), std::string::npos);
    settings.window.rendering_mode = Config::RenderingMode::cylindrical;
    const std::string cylinder = shown();
    EXPECT_NE(at(cylinder, "CylindricalRenderer"), std::string::npos) << cylinder;
    EXPECT_EQ(at(cylinder, "DomeRenderer"), std::string::npos) << cylinder;
    gui().setOutputRenderers(nullptr, nullptr);
}

// The glyphs of one window's last frame with where each was drawn, in drawing order, each
// with the right edge of the clip rectangle it was drawn under (blanks draw nothing).
struct DrawnGlyph {
    char c = 0;
    float x0 = 0, x1 = 0;
    float line = 0;  // the top of the glyph's line (the same for every glyph of a line)
    int command = 0;  // the draw command it belongs to
    float clipRight = 0;
};
std::vector<DrawnGlyph> glyphs_drawn_by(const char* windowName) {
    std::vector<DrawnGlyph> out;
    const ImGuiWindow* window = ImGui::FindWindowByName(windowName);
    if (window == nullptr || !window->Active) return out;
    std::map<std::pair<float, float>, const ImFontGlyph*> glyphs;
    for (const ImFontGlyph& g : ImGui::GetFont()->Glyphs) {
        if (g.Codepoint > 32 && g.Codepoint < 127) glyphs[{g.U0, g.V0}] = &g;
    }
    const ImDrawList& list = *window->DrawList;
    for (int command = 0; command < list.CmdBuffer.Size; ++command) {
        const ImDrawCmd& cmd = list.CmdBuffer[command];
        // A glyph is a quad of two triangles: indices a b c, a c d, its first vertex top-left.
        for (unsigned int i = 0; i + 5 < cmd.ElemCount; i += 6) {
            const ImDrawVert& a = list.VtxBuffer[static_cast<int>(cmd.VtxOffset + list.IdxBuffer[cmd.IdxOffset + i])];
            const ImDrawVert& c = list.VtxBuffer[static_cast<int>(cmd.VtxOffset + list.IdxBuffer[cmd.IdxOffset + i + 2])];
            auto found = glyphs.find({a.uv.x, a.uv.y});
            if (found == glyphs.end()) continue;
            const ImFontGlyph& g = *found->second;
            out.push_back({static_cast<char>(g.Codepoint), a.pos.x, c.pos.x, std::round(a.pos.y - g.Y0), command,
                           cmd.ClipRect.z});
        }
    }
    return out;
}

// The settings panels as the operator meets them, in the interface's own font and style: every
// label that fits the label column is drawn whole, the one label longer than the column ("Shrink
// View When GUI Visible") is cut there and shown whole in its tooltip, and each row of System
// Information starts its value right of its label.
TEST_F(GuiManagerTest, SettingsPanelsDrawTheirLabelsWholeInTheInterfaceFont) {
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    ImFont* font = build_gui_font_atlas(*io.Fonts, gui_scale());
    ASSERT_NE(font, nullptr);
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    io.FontDefault = font;
    ImGui::GetStyle() = make_gui_style(gui_scale());
    io.DisplaySize = ImVec2(1280, 3000);  // the open panels on screen, unscrolled
    // The rows that show only with their switch on.
    Config::ProjectSettings& project = engine_.projectSettings();
    project.use_fog = true;
    project.background_behaviour = Config::CameraBackgroundBehaviour::hide;
    harness_.frame(body());
    harness_.activate(sidebar_id({kProjectSettingsHeaderLabel, kProjectSettingsHeaderLabel}), body());
    harness_.activate(sidebar_id({kApplicationSettingsHeaderId, kApplicationSettingsHeaderId}), body());
    harness_.frame(body());

    // A label reaching into the value column is drawn under a clip rectangle that ends 2 pixels
    // before the column (sc(140) from the window's left edge); the glyphs drawn there are the cut
    // labels' (glued, as blanks draw nothing).
    const ImGuiWindow* sidebar = ImGui::FindWindowByName(kSidebarWindowName);
    ASSERT_NE(sidebar, nullptr);
    const float labelClip = sidebar->Pos.x + gui_scaled(140) - 2.0f;
    const std::vector<DrawnGlyph> drawn = glyphs_drawn_by(kSidebarWindowName);
    std::string all, cut;
    int lastCommand = -1;
    for (const DrawnGlyph& g : drawn) {
        all += g.c;
        if (std::fabs(g.clipRight - labelClip) > 0.5f) continue;
        if (g.command != lastCommand && !cut.empty()) cut += '|';
        cut += g.c;
        lastCommand = g.command;
    }
    for (const char* row : {"FogStart", "BackgroundColor", "CameraEye", "StartupScene", "CapIdleFramerate",
                            "AutoVideoPacking", "RenderingMode", "MouseInverted", "CameraCalibration",
                            "HideGUIonStartup", "EnableCrashUploader", "HMDSelection", "GUIColorMode"}) {
        EXPECT_NE(all.find(row), std::string::npos) << row << " in\n" << all;
    }
    // ImGui leaves out the glyphs past the clip: the label's visible part.
    EXPECT_EQ(std::string("ShrinkViewWhenGUIVisible").rfind(cut, 0), 0u) << "labels cut at the column: " << cut;
    EXPECT_GE(cut.size(), 10u) << cut;

    // The cut label shows whole in its tooltip while the mouse is over it.
    auto first = std::find_if(drawn.begin(), drawn.end(), [&](const DrawnGlyph& g) {
        return std::fabs(g.clipRight - labelClip) <= 0.5f;
    });
    ASSERT_NE(first, drawn.end());
    harness_.mouseMove(ImVec2(first->x0 + 20, first->line + 8));
    harness_.frames(3, body());
    EXPECT_TRUE(ImGuiHarness::tooltipShown());
    std::string tip;
    for (const DrawnGlyph& g : glyphs_drawn_by("##Tooltip_00")) tip += g.c;
    EXPECT_EQ(tip, "ShrinkViewWhenGUIVisible");
    harness_.mouseMove(ImVec2(-1, -1));

    // System Information: on every row the value starts right of where its label ends (the GL
    // texts as a driver gives them; this test's context records none).
    std::snprintf(graphics_vendor, sizeof graphics_vendor, "%s", "Mesa/X.org");
    std::snprintf(graphics_renderer, sizeof graphics_renderer, "%s", "llvmpipe (LLVM 15.0.6, 256 bits)");
    std::snprintf(graphics_version, sizeof graphics_version, "%s", "4.5 (Core Profile) Mesa 22.3.6");
    harness_.frame(body());
    harness_.activate(sidebar_id({"##menubar", "Help"}), body());
    ImGuiWindow* menu = ImGui::FindWindowByName("##Menu_00");
    ASSERT_NE(menu, nullptr);
    harness_.activate(ImHashStr("  System Information", 0, menu->ID), body());
    harness_.frame(body());
    std::map<float, std::vector<DrawnGlyph>> rows;
    for (const DrawnGlyph& g : glyphs_drawn_by("System Information")) rows[g.line].push_back(g);
    int checked = 0;
    for (const auto& [y, row] : rows) {
        auto colon = std::find_if(row.begin(), row.end(), [](const DrawnGlyph& g) { return g.c == ':'; });
        if (colon == row.end() || colon + 1 == row.end()) continue;
        std::string text;
        for (const DrawnGlyph& g : row) text += g.c;
        SCOPED_TRACE(text);
        EXPECT_GT((colon + 1)->x0, colon->x1) << "the value runs into its label";
        ++checked;
    }
    EXPECT_EQ(checked, 7) << "rows of a label and a value";
    answer("System Information", "Ok");
    graphics_vendor[0] = graphics_renderer[0] = graphics_version[0] = '\0';
}

TEST_F(GuiManagerTest, ApplicationSettingsResetsShortcutsAndAddsLogFilters) {
    ImGui::GetIO().DisplaySize = ImVec2(1280, 2400);
    harness_.frame(body());
    harness_.activate(sidebar_id({kApplicationSettingsHeaderId, kApplicationSettingsHeaderId}), body());
    Config::MirnSettings& settings = engine_.settings();

    harness_.activate(sidebar_id({"Keyboard Shortcuts"}), body());
    settings.shortcut_settings.reset_view.key = Key::key_f5;
    settings.shortcut_settings.toggle_hide_gui.shift_down = true;
    harness_.activate(sidebar_id({"Keyboard Shortcuts", "Reset all to default"}), body());
    EXPECT_EQ(settings.shortcut_settings, Config::ShortcutSettings());
    harness_.activate(sidebar_id({"Keyboard Shortcuts", "Scene Selection"}), body());
    harness_.activate(sidebar_id({"Keyboard Shortcuts", "Scene Selection", "Disable all"}), body());
    EXPECT_EQ(static_cast<int32_t>(settings.shortcut_settings.scene_3.key), -1);
    EXPECT_TRUE(settings.shortcut_settings.reset_view.ctrl_down) << "the other bindings keep theirs";

    const size_t filters = settings.log.filters.size();
    harness_.activate(sidebar_id({"Log Settings"}), body());
    harness_.activate(sidebar_id({"Log Settings", "Add"}), body());
    ASSERT_EQ(settings.log.filters.size(), filters + 1);
    EXPECT_EQ(settings.log.filters.back().module, "");
    EXPECT_EQ(settings.log.filters.back().level, LogLevel::info);
}

// The console sits right of the sidebar and starts collapsed; the strip over it shows the newest
// log line then, and only the frame rate while the console is open.
TEST_F(GuiManagerTest, ConsoleWindowAndMessageStrip) {
    harness_.frame(body());
    engine_.console().addWarning("[WARN] Strip shows this line", "2026-01-02T03:04:05");
    harness_.frame(body());
    const ImGuiWindow* console = ImGui::FindWindowByName(kConsoleWindowName);
    ASSERT_NE(console, nullptr);
    EXPECT_TRUE(console->Collapsed);
    EXPECT_FLOAT_EQ(console->Pos.x, gui_sidebar_width());
    EXPECT_NE(drawnBy(kConsoleMessageWindowName).find("Stripshowsthisline"), std::string::npos)
        << drawnBy(kConsoleMessageWindowName);

    harness_.activate(ImHashStr("#COLLAPSE", 0, console->ID), body());
    harness_.frame(body());
    EXPECT_FALSE(ImGui::FindWindowByName(kConsoleWindowName)->Collapsed);
    EXPECT_NE(at(shown(), "Stripshowsthisline"), std::string::npos) << "the open console lists it";
    EXPECT_EQ(drawnBy(kConsoleMessageWindowName).find("Stripshowsthisline"), std::string::npos);
    EXPECT_NE(ImGui::FindWindowByName(kViewToolbarWindowName), nullptr);
}

// The texture ids other than the font atlas that one window's draw commands used in the last frame.
std::set<ImTextureID> textures_drawn_by(const char* windowName) {
    std::set<ImTextureID> ids;
    const ImGuiWindow* window = ImGui::FindWindowByName(windowName);
    if (window == nullptr || !window->Active) return ids;
    for (const ImDrawCmd& cmd : window->DrawList->CmdBuffer) {
        if (cmd.ElemCount > 0 && cmd.TextureId != ImGui::GetIO().Fonts->TexID) ids.insert(cmd.TextureId);
    }
    return ids;
}

TEST(GuiIcons, EveryIconIsADistinctPictureAndOffIsDimmer) {
    std::vector<std::vector<uint8_t>> pictures;
    for (int32_t i = 0; i < kGuiIconCount; ++i) {
        std::vector<uint8_t> pixels = draw_gui_icon(static_cast<GuiIcon>(i));
        ASSERT_EQ(pixels.size(), static_cast<size_t>(kGuiIconWidth * kGuiIconHeight * 4));
        size_t drawn = 0;
        for (size_t p = 3; p < pixels.size(); p += 4) drawn += pixels[p] > 0 ? 1 : 0;
        // Strokes: more than a speck, far less than the whole canvas.
        EXPECT_GT(drawn, 150u) << "icon " << i;
        EXPECT_LT(drawn, pixels.size() / 4 / 2) << "icon " << i;
        for (size_t j = 0; j < pictures.size(); ++j) EXPECT_NE(pixels, pictures[j]) << i << " and " << j;
        pictures.push_back(std::move(pixels));
    }
    const auto strongest = [](GuiIcon icon) {
        const std::vector<uint8_t> pixels = draw_gui_icon(icon);
        uint8_t best = 0;
        for (size_t p = 3; p < pixels.size(); p += 4) best = std::max(best, pixels[p]);
        return best;
    };
    const std::pair<GuiIcon, GuiIcon> pairs[] = {
        {GuiIcon::cross_on, GuiIcon::cross_off},
        {GuiIcon::gizmo_translate, GuiIcon::gizmo_translate_off},
        {GuiIcon::gizmo_translate_spherical, GuiIcon::gizmo_translate_spherical_off},
        {GuiIcon::gizmo_rotate, GuiIcon::gizmo_rotate_off},
        {GuiIcon::gizmo_scale, GuiIcon::gizmo_scale_off},
        {GuiIcon::gizmo_cadpuck, GuiIcon::gizmo_cadpuck_off},
    };
    for (const auto& [on, off] : pairs) {
        EXPECT_EQ(strongest(on), 255) << static_cast<int>(on);
        EXPECT_LT(strongest(off), 128) << static_cast<int>(off);
    }
}

TEST_F(GuiManagerTest, ToolbarsDrawTheIconTexturesAndTheirButtonsWork) {
    // Every icon is a texture holding its picture.
    for (int32_t i = 0; i < kGuiIconCount; ++i) {
        const Texture& texture = gui().icon(static_cast<GuiIcon>(i));
        ASSERT_TRUE(texture.valid()) << i;
        ASSERT_EQ(texture.size(), (Vec2i{kGuiIconWidth, kGuiIconHeight}));
        std::vector<uint8_t> pixels(static_cast<size_t>(kGuiIconWidth * kGuiIconHeight * 4));
        Texture(texture).download(Slice<uint8_t>(pixels));
        EXPECT_EQ(pixels, draw_gui_icon(static_cast<GuiIcon>(i))) << i;
    }
    const auto id = [this](GuiIcon icon) {
        return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(gui().icon(icon).id()));
    };
    // Clicks the toolbar button at index `slot` of the window.
    const auto press = [this](const char* windowName, int slot) {
        const ImGuiWindow* window = ImGui::FindWindowByName(windowName);
        ASSERT_TRUE(window != nullptr && window->Active) << windowName;
        harness_.forgetClicks();
        harness_.click(ImVec2(window->Pos.x + gui_scaled(6) + gui_scaled(35) * static_cast<float>(slot) + gui_scaled(17),
                              window->Pos.y + gui_scaled(8) + gui_scaled(11)),
                       body());
        harness_.mouseMove(ImVec2(0, 0));
    };

    // A drawing context for the scenes (the engine has no window to make one): scenes get a gizmo.
    engine_.sceneManager() = SceneManager::New::create();
    engine_.sceneManager().getImDrawContext() = ImDrawContext::createWithFontSize(ImageFilter(), nullptr, 16);
    engine_.sceneManager().initRenderThread(engine_);  // with its first scene
    Scene* scene = engine_.sceneManager().getActiveScene();
    ASSERT_NE(scene, nullptr);
    harness_.frames(2, body());
    EXPECT_EQ(textures_drawn_by(kViewToolbarWindowName), std::set<ImTextureID>{id(GuiIcon::home)});
    EXPECT_TRUE(textures_drawn_by(kGizmoToolbarWindowName).empty()) << "nothing is selected";

    // With a selection: the gizmo toolbar shows the active mode's icon and the others dimmed.
    scene->setSelectedEntity(scene->getRootEntity());
    Gizmo* gizmo = scene->getGizmo();
    ASSERT_NE(gizmo, nullptr);
    gizmo->setMode(GizmoMode::Rotate);
    harness_.frames(2, body());
    EXPECT_EQ(textures_drawn_by(kGizmoToolbarWindowName),
              (std::set<ImTextureID>{id(GuiIcon::gizmo_translate_off), id(GuiIcon::gizmo_rotate),
                                     id(GuiIcon::gizmo_scale_off)}));
    press(kGizmoToolbarWindowName, 2);
    EXPECT_EQ(gizmo->getMode(), GizmoMode::Scale);
    harness_.frame(body());
    EXPECT_EQ(textures_drawn_by(kGizmoToolbarWindowName),
              (std::set<ImTextureID>{id(GuiIcon::gizmo_translate_off), id(GuiIcon::gizmo_rotate_off),
                                     id(GuiIcon::gizmo_scale)}));
    press(kGizmoToolbarWindowName, 2);
    EXPECT_EQ(gizmo->getMode(), GizmoMode::None) << "the active button switches its mode off";

    // A desktop camera adds the camera-mode button, which shows the mode a click switches to.
    CameraFps camera(&engine_);
    gui().setDesktopCamera(&camera);
    camera.setMode(0);
    harness_.frames(2, body());
    EXPECT_EQ(textures_drawn_by(kViewToolbarWindowName),
              (std::set<ImTextureID>{id(GuiIcon::view_orbit), id(GuiIcon::home)}));
    press(kViewToolbarWindowName, 0);
    EXPECT_EQ(camera.getMode(), 1);
    harness_.frame(body());
    EXPECT_EQ(textures_drawn_by(kViewToolbarWindowName),
              (std::set<ImTextureID>{id(GuiIcon::view_fps), id(GuiIcon::home)}));
    gui().setDesktopCamera(nullptr);
    scene->setSelectedEntity(nullptr);
    harness_.frame(body());
    EXPECT_TRUE(textures_drawn_by(kGizmoToolbarWindowName).empty());
}

TEST_F(GuiManagerTest, SeparateProjectionsPreviewTheComputedLayoutAndSetItAsCustom) {
    ImGui::GetIO().DisplaySize = ImVec2(1280, 2400);
    Config::MirnSettingsWindow& ws = engine_.settings().window;
    ws.rendering_mode = Config::RenderingMode::separate_projections;
    ws.per_monitor_projection_layout = Config::SeparateProjectionLayout::horizontal;
    ws.separate_projection_horizontal_fov_deg = 120;
    ws.bezel_compensation_horizontal = 0;
    ws.per_monitor_projections_override_monitors = true;
    ws.per_monitor_projections_monitors = {2, 1};
    harness_.frame(body());
    harness_.activate(sidebar_id({kApplicationSettingsHeaderId, kApplicationSettingsHeaderId}), body());
    harness_.activate(sidebar_id({"Separate Projections"}), body());
    harness_.activate(sidebar_id({"Separate Projections", "Advanced##_separate_projections"}), body());
    EXPECT_NE(at(shown(), "(Invalidcamera)"), std::string::npos) << "no desktop camera, no preview";

    CameraFps camera(&engine_);
    gui().setDesktopCamera(&camera);
    const std::string preview = shown();
    EXPECT_EQ(at(preview, "(Invalidcamera)"), std::string::npos);
    EXPECT_NE(at(preview, "SetAsCustomLayout"), std::string::npos) << preview;
    // This engine's window knows no monitors: one view, the whole window (the grid splits monitors).
    EXPECT_NE(at(preview, "Monitor1Corners"), std::string::npos) << preview;
    EXPECT_EQ(at(preview, "Monitor2Corners"), std::string::npos) << preview;

    const auto setAsCustom = [&] {
        ws.custom_monitor_projections.assign(3, Config::CustomMonitorProjection());
        harness_.frame(body());
        harness_.activate(
            sidebar_id({"Separate Projections", "Advanced##_separate_projections", "Set As Custom Layout"}), body());
        EXPECT_EQ(ws.custom_monitor_projections.size(), 1u);
        return ws.custom_monitor_projections.empty() ? Config::CustomMonitorProjection()
                                                     : ws.custom_monitor_projections[0];
    };
    // The arc of 120 degrees seen straight ahead: a screen centred on the view axis, the upper
    // corner above the lower ones.
    const Config::CustomMonitorProjection arc = setAsCustom();
    EXPECT_NEAR(arc.lower_left_corner.x, -arc.lower_right_corner.x, 1e-4);
    EXPECT_LT(arc.lower_left_corner.x, 0);
    EXPECT_GT(arc.upper_left_corner.y, arc.lower_left_corner.y);
    EXPECT_LT(arc.lower_left_corner.z, 0);

    // The identical layout follows the camera's field of view.
    ws.per_monitor_projection_layout = Config::SeparateProjectionLayout::identical;
    for (float fov : {60.0f, 100.0f}) {
        camera.setFov(fov);
        const Config::CustomMonitorProjection flat = setAsCustom();
        const float halfAngle = std::atan2(flat.lower_right_corner.x, -flat.lower_right_corner.z);
        EXPECT_NEAR(halfAngle * 2 * 180 / 3.14159265f, fov, 0.1) << fov;
    }
    // The vertical arc differs from both.
    ws.per_monitor_projection_layout = Config::SeparateProjectionLayout::vertical;
    ws.separate_projection_vertical_fov_deg = 90;
    const Config::CustomMonitorProjection vertical = setAsCustom();
    EXPECT_FALSE(vertical.lower_left_corner == arc.lower_left_corner && vertical.upper_left_corner == arc.upper_left_corner);
    gui().setDesktopCamera(nullptr);
    ws.rendering_mode = Config::RenderingMode::single_projection;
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
