// The sidebar's Project Settings contents in real Dear ImGui frames over a real engine with
// scenes: which rows each setting brings, and what the combos and switches write.

#include <gtest/gtest.h>

#include <string>

#include "engine/engine.h"
#include "engine/engine_config.h"
#include "generated_settings/project_settings.h"
#include "gui/imgui_harness.h"
#include "gui/manager/gui_project_settings.h"
#include "modules/video_capture/drawn_text.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "support/test_support.h"
#include "utils/thread.h"

namespace Mirn {
namespace {

using TestUtil::ImGuiHarness;

// Each test runs a real engine with the scene manager and input sync, and draws the panel into a
// harness window. Settings change either by activating widgets or by writing through project().
// The next call of shown() draws a frame and returns its text, which has() then searches. Widget
// ids are looked up in the harness window, so every test draws once before its first activation.
class ProjectSettingsPanel : public ::testing::Test {
protected:
    void SetUp() override {
        // The role belongs to the thread, which outlives a single test, so a later SetUp finds it
        // already set and skips this.
        if (get_thread_role() != kThreadRender) set_thread_info("test render", kThreadRender);
        dir_ = TestUtil::make_temp_dir("project_settings_panel");
        EngineConfig config;
        config.applicationName = "MirnVR";
        config.settingsFilePath = dir_ + "/mirn.conf";
        config.services.sceneManager = config.services.inputSync = true;
        engine_ = Engine::New::createWith(config);
        ASSERT_TRUE(engine_);
        engine_.connectServices();
        gui_.setWindowSize(ImVec2(800, 1000));
    }
    // Members are destroyed in reverse order, gui_ before engine_. Assigning an empty handle here
    // lets go of the engine while the harness still exists.
    void TearDown() override { engine_ = Engine(); }
    // The lambda captures the fixture by pointer and reads engine_ when it runs, so it must not
    // outlive the test.
    std::function<void()> body() {
        return [this] { draw_project_settings_panel(engine_); };
    }
    // A string taken earlier does not follow later changes: after a setting is written or a widget
    // activated, call this again.
    std::string shown() {
        gui_.frame(body());
        return TestUtil::all_drawn();
    }
    // The scopes run from the outermost label to the widget's own. Dear ImGui does not display
    // what follows "##", so names such as "##combo" appear in ids but not in the drawn text.
    static ImGuiID id(std::initializer_list<const char*> scopes) {
        return ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, scopes);
    }
    // A reference into the engine's own settings, so a write takes effect in the next drawn frame
    // without an apply step.
    Config::ProjectSettings& project() { return engine_.projectSettings(); }

    std::string dir_;
    Engine engine_;
    ImGuiHarness gui_;
};

// A plain substring search: "Fog" is also found inside "Fog Color". A check that a row is absent
// therefore needs a label no other visible text contains.
bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

TEST_F(ProjectSettingsPanel, RowsFollowTheirSwitches) {
    std::string text = shown();
    for (const char* row : {"Background", "Fog", "Camera Eye", "Show Grid", "Grid Height", "Force Feedback",
                            "Startup Scene", "Default (Last)", "Auto Video Packing"}) {
        EXPECT_TRUE(has(text, row)) << row << "\n" << text;
    }
    EXPECT_TRUE(has(text, "Sync")) << text;  // the input-sync panel
    for (const char* row : {"Background Color", "Fog Color", "Fog Start", "Auto Video Packing Settings"}) {
        EXPECT_FALSE(has(text, row)) << row;
    }
    // The label and the stored value differ in wording: "Color", at index 2 counted from zero, is
    // stored as hide.
    gui_.chooseComboItem(id({"Background", "##combo"}), 2, "Color", body());
    EXPECT_EQ(project().background_behaviour, Config::CameraBackgroundBehaviour::hide);
    project().use_fog = true;
    project().automatic_video_packing = true;
    text = shown();
    for (const char* row : {"Background Color", "Fog Color", "Fog Start", "Fog End", "Auto Video Packing Settings"}) {
        EXPECT_TRUE(has(text, row)) << row << "\n" << text;
    }
    // The section starts closed, so its contents are drawn only after its header is activated.
    gui_.activate(id({"Auto Video Packing Settings"}), body());
    project().automatic_video_packing_use_fixed_streamer_resolution = true;
    text = shown();
    EXPECT_TRUE(has(text, "Apply Auto Crop")) << text;
    EXPECT_TRUE(has(text, "1760")) << text;
    gui_.chooseComboItem(id({"Show Grid", "##combo"}), 2, "Never", body());
    EXPECT_EQ(project().grid_behaviour, Config::CameraGridBehaviour::hide);

    // The streamer edition shows neither the input sync nor automatic packing.
    engine_.setAppKind(ApplicationType::Streamer);
    text = shown();
    // Being a substring of "Auto Video Packing Settings" too, this one check covers both the
    // switch and its section, although the setting itself is still on.
    EXPECT_FALSE(has(text, "Auto Video Packing")) << text;
    engine_.setAppKind(ApplicationType::Player);
}

// Ticking "Force Feedback" asks for the project's wheel and shows its section; on a machine
// without one the section offers only "-" and the engine's slot stays empty. Unticking hides it.
TEST_F(ProjectSettingsPanel, ForceFeedbackSwitchOpensTheWheelSection) {
    // With an id that matches no device, the null check below holds even on a machine that has a
    // wheel plugged in.
    project().force_feedback.device_uuid = Uuid::fromHalves(7, 7);  // no attached wheel
    EXPECT_FALSE(has(shown(), "Select Device"));
    gui_.activate(id({"Force Feedback", "##checkbox"}), body());
    ASSERT_TRUE(project().force_feedback.enabled);
    EXPECT_EQ(engine_.forceFeedback(), nullptr);
    // The first "Force Feedback" is the scope shared with the checkbox, the second the section
    // header inside it.
    gui_.activate(id({"Force Feedback", "Force Feedback"}), body());  // opens the section
    std::string text = shown();
    EXPECT_TRUE(has(text, "Select Device")) << text;
    EXPECT_FALSE(has(text, "Deadband")) << text;  // the tuning needs an open wheel
    gui_.activate(id({"Force Feedback", "##checkbox"}), body());
    EXPECT_FALSE(project().force_feedback.enabled);
    EXPECT_FALSE(has(shown(), "Select Device"));
}

TEST_F(ProjectSettingsPanel, TheStartupSceneIsChosenByNameOrLeftToTheLast) {
    SceneManager& scenes = engine_.sceneManager();
    scenes.addScene();
    // One added scene makes two, since the engine already starts with one.
    ASSERT_EQ(scenes.getScenes().size(), 2u);
    const Uuid second = scenes.getScenes()[1]->getUuid();
    const std::string secondName = scenes.getSceneName(scenes.getScenes()[1]->getIndex(), false);
    project().startup_scene = Uuid::generate();  // names no scene
    std::string text = shown();
    EXPECT_TRUE(has(text, "Default (Last)")) << text;
    // Scenes come first in their own order and the default entry follows them: with two scenes,
    // index 1 is the second scene and index 2 is "Default (Last)".
    gui_.chooseComboItem(id({"Startup Scene", "##combo"}), 1, secondName.c_str(), body());
    EXPECT_EQ(project().startup_scene, second);
    EXPECT_TRUE(has(shown(), secondName.c_str()));
    gui_.chooseComboItem(id({"Startup Scene", "##combo"}), 2, "Default (Last)", body());
    // Choosing the default stores the nil id, not the id of whichever scene is last at that
    // moment.
    EXPECT_TRUE(project().startup_scene.isNil());
}

}  // namespace
}  // namespace Mirn
