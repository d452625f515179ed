// The Plugins panel in real Dear ImGui frames over an engine that loaded the CMake-built test
// plug-ins: what each plug-in registered with shared ids flagged, the plug-in files that were
// refused with their reasons and a refused reload, the project's plug-in folders edited in place
// with refused folders marked, and the hot-reload switch's restart hint.

#include <gtest/gtest.h>

#include <string>

#include "engine/engine.h"
#include "engine/engine_config.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "gui/imgui_harness.h"
#include "gui/manager/gui_plugins_panel.h"
#include "modules/video_capture/drawn_text.h"
#include "services/plugin_manager/plugin_manager.h"
#include "support/test_support.h"
#include "utils/path.h"
#include "utils/thread.h"

namespace Mirn {
namespace {

using TestUtil::ImGuiHarness;

class PluginsPanel : public ::testing::Test {
protected:
    void SetUp() override {
        if (get_thread_role() != kThreadRender) set_thread_info("test render", kThreadRender);
        dir_ = TestUtil::make_temp_dir("plugins_panel") + "/";
        programDir_ = dir_ + "program/";
        ASSERT_TRUE(create_directories(programDir_));
        // Loaded in name order: the minimal plug-in first, then the one that repeats ids.
        ASSERT_TRUE(copy_file(MIRN_TEST_PLUGIN_DIR "/test_minimal/libtest_minimal.so", programDir_ + "liba_minimal.so"));
        ASSERT_TRUE(
            copy_file(MIRN_TEST_PLUGIN_DIR "/test_duplicate/libtest_duplicate.so", programDir_ + "libb_duplicate.so"));
        EngineConfig config;
        config.applicationName = "MirnVR";
        config.programDirectory = programDir_;
        config.settingsFilePath = dir_ + "mirn.conf";
        config.services.pluginManager = true;
        engine_ = Engine::New::createWith(config);
        ASSERT_TRUE(engine_);
        engine_.connectServices();
        engine_.pluginManager().setProbeProgram(MIRN_PLUGIN_PROBE);
        engine_.pluginManager().loadProgramPlugins(engine_, nullptr, false, engine_.settings());
        gui_.setWindowSize(ImVec2(900, 1200));
    }
    void TearDown() override { engine_ = Engine(); }
    std::function<void()> body() {
        return [this] { draw_plugins_panel(engine_, state_, false); };
    }
    std::string shown() {
        gui_.frame(body());
        return TestUtil::all_drawn();
    }
    static ImGuiID id(std::initializer_list<const char*> scopes) {
        return ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, scopes);
    }

    std::string dir_, programDir_;
    Engine engine_;
    PluginsPanelState state_;
    ImGuiHarness gui_;
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(PluginsPanel, ListsWhatEachPluginRegisteredAndFlagsSharedIds) {
    const std::string text = shown();
    for (const char* line : {"Program Plugins", "liba_minimal.so", "libb_duplicate.so", "Own First", "Own Second",
                             "Capture Sharing An Entity Id", "Global Plugin Instances", "Plugin Paths", "Hot Reloading"}) {
        EXPECT_TRUE(has(text, line)) << line << "\n" << text;
    }
    EXPECT_FALSE(has(text, "Project Plugins")) << text;  // an empty list draws nothing
    // "Own Second" repeats "Own First"'s id; the capture repeats the minimal plug-in's entity id.
    EXPECT_TRUE(has(text, "This entity shares id with another entity")) << text;
    EXPECT_TRUE(has(text, "Has an entity ID been re-used?")) << text;
    EXPECT_TRUE(has(text, "This video capture shares id with another video capture")) << text;
    EXPECT_TRUE(has(text, "Has an ID been re-used?")) << text;
    EXPECT_FALSE(has(text, "Restart Mirn")) << text;
}

TEST_F(PluginsPanel, RefusedPluginFilesAndARefusedReloadAreNamedWithTheirReasons) {
    EXPECT_FALSE(has(shown(), "Refused Plugins"));
    // Project plug-ins from a folder inside the program's: two that crash while they load.
    const std::string project = programDir_ + "project/";
    ASSERT_TRUE(create_directories(project));
    ASSERT_TRUE(copy_file(MIRN_TEST_PLUGIN_DIR "/test_fault_open/libtest_fault_open.so", project + "libopens_badly.so"));
    ASSERT_TRUE(copy_file(MIRN_TEST_PLUGIN_DIR "/test_abort_register/libtest_abort_register.so",
                          project + "libregisters_badly.so"));
    engine_.pluginManager().loadProjectPlugins(engine_, project, {}, nullptr, false);
    std::string text = shown();
    for (const char* line : {"Refused Plugins", "libopens_badly.so", "crashed while it was opened (ACCESS_VIOLATION)",
                             "libregisters_badly.so", "crashed in mirn_plugin_register (ABORT)"}) {
        EXPECT_TRUE(has(text, line)) << line << "\n" << text;
    }
    // Each file once.
    EXPECT_EQ(text.find("libopens_badly.so"), text.rfind("libopens_badly.so")) << text;

    // A rebuild of a running plug-in that crashes while it is opened: named under its plug-in
    // once its probe (on a worker) refused it and a frame took the answer.
    const RegisteredPlugin& minimal = *engine_.pluginManager().programPlugins()[0];
    ASSERT_TRUE(copy_file(MIRN_TEST_PLUGIN_DIR "/test_fault_open/libtest_fault_open.so", minimal.path()));
    engine_.pluginManager().programPlugins()[0]->reload();
    ASSERT_TRUE(TestUtil::wait_for(
        [&] {
            engine_.pluginManager().updateReloads();
            return !minimal.reloadRefusal().empty();
        },
        30));
    text = shown();
    EXPECT_TRUE(has(text, "Reload refused:")) << text;
    EXPECT_TRUE(has(text, "it crashed while it was opened (ACCESS_VIOLATION)")) << text;
    EXPECT_TRUE(has(text, "Minimal")) << text;  // what the running library registered stays

    // The project's refusals go with the project's plug-ins.
    engine_.pluginManager().unloadProjectPlugins(engine_);
    EXPECT_FALSE(has(shown(), "libregisters_badly.so"));
}

TEST_F(PluginsPanel, TheProjectsFoldersAreEditedAndAFolderOutsideTheAllowedOnesIsMarked) {
    std::vector<std::string>& paths = engine_.projectSettings().plugin_dll_paths;
    shown();  // the window exists: its ids can be computed
    gui_.activate(id({"Plugin Paths"}), body());
    std::string text = shown();
    ASSERT_TRUE(has(text, "Add")) << text;
    EXPECT_TRUE(has(text, programDir_)) << text;  // as configured
    gui_.activate(id({"Plugin Paths", "Delete Last"}), body());  // greyed on an empty list: nothing
    EXPECT_TRUE(paths.empty());
    gui_.activate(id({"Plugin Paths", "Add"}), body());
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0], "");
    text = shown();
    EXPECT_TRUE(has(text, "Plugin Path")) << text;
    EXPECT_FALSE(has(text, "Outside the allowed plugin folders")) << text;

    paths[0] = dir_ + "elsewhere";
    text = shown();
    EXPECT_TRUE(has(text, "Outside the allowed plugin folders: not loaded")) << text;
    // "Allow" stores the resolved folder in the application settings; the note goes.
    gui_.activate(id({"Plugin Paths", "Allow##path_0"}), body());
    EXPECT_EQ(engine_.settings().allowed_plugin_paths, (std::vector<std::string>{path_normalize((dir_ + "elsewhere").c_str())}));
    text = shown();
    EXPECT_FALSE(has(text, "Outside the allowed plugin folders")) << text;
    gui_.activate(id({"Plugin Paths", "Forget##allowed_0"}), body());
    EXPECT_TRUE(engine_.settings().allowed_plugin_paths.empty());

    gui_.activate(id({"Plugin Paths", "Delete Last"}), body());
    EXPECT_TRUE(paths.empty());
}

TEST_F(PluginsPanel, ChangingHotReloadingAsksForARestart) {
    shown();
    gui_.activate(id({"Hot Reloading", "##checkbox"}), body());
    EXPECT_TRUE(engine_.settings().hot_reloading_enabled);
    EXPECT_TRUE(has(shown(), "Restart Mirn for changes to take effect"));
    engine_.settings().hot_reloading_enabled = false;
    EXPECT_FALSE(has(shown(), "Restart Mirn"));
}

}  // namespace
}  // namespace Mirn
