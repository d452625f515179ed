// The keyboard shortcuts of the defaults, pressed as key events of a real (hidden) window and
// handled by the engine's update, each checked by what its action changes in the engine: the
// scene events, the window mode, the camera request, the interface's visibility, the project,
// the active scene and the close confirmation.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_config.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "graphics/window_fixture.h"
#include "gui/imgui_harness.h"
#include "gui/imgui_user.h"
#include "gui/manager/gui_manager.h"
#include "scene/camera_requests.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "services/print_screen.h"
#include "support/test_support.h"

namespace Mirn {
namespace {

constexpr int32_t kPress = GLFW_PRESS, kRelease = GLFW_RELEASE;

// Takes the camera-mode request the way the desktop camera does.
class RecordingCamera : public DesktopCameraControl {
public:
    Vec2 getModeAngles() const override { return {}; }
    void setModeAngles(Vec2) override {}
    float getFov() const override { return 90; }
    void setFov(float) override {}
    Vec3 getModePair() const override { return {}; }
    void setPosition(Vec3) override {}
    int32_t getMode() const override { return mode; }
    void setMode(int32_t m) override { mode = m; }
    Config::CameraState getCameraState() const override { return {}; }
    void setCameraState(const Config::CameraState&) override {}
    int32_t mode = 0;
};

class ShortcutDispatch : public TestUtil::WindowTest {
protected:
    void SetUp() override {
        privateDisplay_ = true;  // key events of our own
        WindowTest::SetUp();
        dir_ = TestUtil::make_temp_dir("shortcuts");
        if (dir_.back() != '/') dir_ += '/';
        EngineConfig config;
        config.applicationName = "MirnVR";
        config.settingsFilePath = dir_ + "mirn.conf";
        config.services.guiManager = config.services.sceneManager = config.services.cameraRequests = true;
        config.services.printScreen = true;
        engine_ = Engine::New::createWith(config);
        ASSERT_TRUE(engine_);
        engine_.connectServices();
        engine_.settings().window.always_show_mouse = true;  // no cursor calls to the main thread
        // The window joins after the scenes and the interface came up, so they make no drawing
        // lists and no GUI context of their own (the test frames use a harness context).
        engine_.guiManager().initRenderThread(engine_);
        open();
        engine_.window() = std::move(window_);
        for (int i = 0; i < 10; ++i) engine_.sceneManager().addScene();
        update();
    }
    void TearDown() override {
        window_ = std::move(engine_.window());
        WindowTest::TearDown();
        engine_ = Engine();
    }

    void key(int32_t key, int32_t action) {
        auto* api = static_cast<Window::Impl*>(glfwGetWindowUserPointer(engine_.window().glfwWindow()));
        static_cast<WindowInternalThreadedApi*>(api)->pushEvent(WindowEvent::keyEvent(key, 0, action, 0));
    }
    void update() { engine_.update(Ray(), Ray(), PointerButtons()); }
    // The chord goes down (modifiers first) for one engine update; `check` runs right after it,
    // then everything is released.
    void press(const Config::KeyboardShortcut& chord, const std::function<void()>& check) {
        const std::pair<bool, int32_t> modifiers[] = {{chord.ctrl_down, GLFW_KEY_LEFT_CONTROL},
                                                      {chord.shift_down, GLFW_KEY_LEFT_SHIFT},
                                                      {chord.alt_down, GLFW_KEY_LEFT_ALT},
                                                      {chord.super_down, GLFW_KEY_LEFT_SUPER}};
        for (auto [held, code] : modifiers) {
            if (held) key(code, kPress);
        }
        const int32_t code = static_cast<int32_t>(chord.key);
        if (code != -1) key(code, kPress);
        update();
        check();
        if (code != -1) key(code, kRelease);
        for (auto [held, code] : modifiers) {
            if (held) key(code, kRelease);
        }
        update();
    }
    int32_t activeScenePosition() {
        const auto& scenes = engine_.sceneManager().getScenes();
        for (size_t i = 0; i < scenes.size(); ++i) {
            if (scenes[i]->getIndex() == engine_.sceneManager().getActiveSceneIndex()) return static_cast<int32_t>(i);
        }
        return -1;
    }

    std::string dir_;
    Engine engine_;
};

TEST_F(ShortcutDispatch, EveryDefaultShortcutDispatchesItsAction) {
    using Shortcuts = Config::ShortcutSettings;
    const Shortcuts defaults;
    RecordingCamera camera;
    TestUtil::ImGuiHarness harness;
    const std::string quickProject = dir_ + "quick.tproj";

    struct Row {
        const char* name;
        Config::KeyboardShortcut Shortcuts::*binding;
        Key keyWhenNone;  // the key given to a binding that has none by default (its flags kept)
        std::function<void()> arrange;
        std::function<bool()> done;  // the action's effect, checked while the chord is down
    };
    std::vector<Row> rows = {
        {"reset_view", &Shortcuts::reset_view, Key::key_unknown, [] {},
         [&] { return engine_.sceneEventRaised(kSceneEventResetView); }},
        {"toggle_fullscreen", &Shortcuts::toggle_fullscreen, Key::key_unknown,
         [&] {
             engine_.settings().window.window_mode = Config::WindowMode::windowed;
             engine_.settings().window.window_mode_alternative = Config::WindowMode::windowed_fullscreen;
         },
         [&] { return engine_.settings().window.window_mode == Config::WindowMode::windowed_fullscreen; }},
        {"toggle_fps_orbit", &Shortcuts::toggle_fps_orbit, Key::key_f6,
         [&] {
             camera.mode = 0;
             engine_.cameraRequests().applyToDesktopCamera(camera);  // publishes first person
         },
         [&] {
             engine_.cameraRequests().applyToDesktopCamera(camera);
             return camera.mode == 1;
         }},
        {"toggle_hide_gui", &Shortcuts::toggle_hide_gui, Key::key_unknown,
         [&] { engine_.guiManager().setGuiHidden(false); },
         [&] { return !engine_.guiManager().isGuiVisible(); }},
        {"close_project", &Shortcuts::close_project, Key::key_w,
         [&] {
             engine_.guiManager().setGuiHidden(false);
             harness.frame([&] { engine_.guiManager().drawInterface(); });
             ImGui::GetCurrentContext()->OpenPopupStack.resize(0);
         },
         [&] {
             // The menu bar reads this chord in the interface's frame.
             harness.frame([&] { engine_.guiManager().drawInterface(); });
             ImGuiWindow* popup = ImGui::FindWindowByName("Really Close");
             return popup != nullptr && popup->Active;
         }},
    };
    Config::KeyboardShortcut Shortcuts::*scenes[] = {&Shortcuts::scene_1, &Shortcuts::scene_2, &Shortcuts::scene_3,
                                                     &Shortcuts::scene_4, &Shortcuts::scene_5, &Shortcuts::scene_6,
                                                     &Shortcuts::scene_7, &Shortcuts::scene_8, &Shortcuts::scene_9,
                                                     &Shortcuts::scene_10};
    static const char* const kSceneNames[] = {"scene_1", "scene_2", "scene_3", "scene_4", "scene_5",
                                              "scene_6", "scene_7", "scene_8", "scene_9", "scene_10"};
    for (int32_t i = 0; i < 10; ++i) {
        rows.push_back({kSceneNames[i], scenes[i], Key::key_unknown,
                        [this, i] { engine_.sceneManager().selectSceneByIndex((i + 5) % 10); },
                        [this, i] { return activeScenePosition() == i; }});
    }

    // Last: the loaded project replaces the scenes.
    rows.push_back({"quick_load_key", &Shortcuts::quick_load_key, Key::key_f7,
         [&] {
             engine_.saveProject(quickProject);
             engine_.setProjectPath("");
             Config::RecentlyOpenedProject recent;
             recent.project_path = quickProject;
             engine_.settings().recently_opened_projects = {recent};
         },
         [&] {
             engine_.processProjectChangeRequest(nullptr, nullptr, nullptr, false);
             return engine_.projectPath() == quickProject;
         }});

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Config::KeyboardShortcut chord = defaults.*row.binding;
        if (static_cast<int32_t>(chord.key) == -1) {
            ASSERT_NE(row.keyWhenNone, Key::key_unknown) << "a binding without key needs one for the test";
            // Without a key the binding never fires, whatever its flags.
            engine_.settings().shortcut_settings = defaults;
            row.arrange();
            press(chord, [&] { EXPECT_FALSE(row.done()) << "a binding without key fired"; });
            chord.key = row.keyWhenNone;
        }
        engine_.settings().shortcut_settings = defaults;
        engine_.settings().shortcut_settings.*row.binding = chord;
        row.arrange();
        EXPECT_FALSE(row.done()) << "the effect is there before the chord";
        bool dispatched = false;
        press(chord, [&] { dispatched = row.done(); });
        EXPECT_TRUE(dispatched) << "chord " << static_cast<int32_t>(chord.key);
        // Only the exact chord counts: with Shift held as well nothing happens.
        if (!chord.shift_down && row.binding != &Shortcuts::quick_load_key) {
            row.arrange();
            Config::KeyboardShortcut wider = chord;
            wider.shift_down = true;
            const bool before = row.done();
            if (!before) press(wider, [&] { EXPECT_FALSE(row.done()) << "fired with an extra modifier"; });
        }
    }
    ImGui::GetCurrentContext()->OpenPopupStack.resize(0);
}

// Outside an exclusive full-screen window the print-screen chord asks for no capture (the
// desktop takes screenshots of windows that share the screen).
TEST_F(ShortcutDispatch, PrintScreenCapturesOnlyInExclusiveFullscreen) {
    ASSERT_FALSE(engine_.window().isExclusiveFullscreen());
    press(Config::ShortcutSettings().print_screen, [] {});
    update();
    EXPECT_FALSE(engine_.printScreen().isCapturing());
}

// A plug-in that holds the scene (event 13 in the previous frame) switches the shortcuts off.
TEST_F(ShortcutDispatch, InhibitSceneChangeSwitchesTheShortcutsOff) {
    const Config::ShortcutSettings defaults;
    engine_.raiseSceneEvent(kSceneEventInhibitSceneChange);
    update();
    ASSERT_TRUE(engine_.sceneEventRaised(kSceneEventInhibitSceneChange));
    engine_.raiseSceneEvent(kSceneEventInhibitSceneChange);  // held for the next frame too
    const int32_t scene = activeScenePosition();
    press(defaults.toggle_hide_gui, [] {});
    EXPECT_TRUE(engine_.guiManager().isGuiVisible());
    EXPECT_EQ(activeScenePosition(), scene);
    // Released, the same chord works again.
    update();
    press(defaults.toggle_hide_gui, [] {});
    EXPECT_FALSE(engine_.guiManager().isGuiVisible());
}

// Enter and Escape answer the quit and close questions, but only without a modifier held.
TEST_F(ShortcutDispatch, EnterAndEscapeAnswerTheQuestionsOnlyWithoutModifiers) {
    TestUtil::ImGuiHarness harness;
    GuiManager& gui = engine_.guiManager();
    int closes = 0;
    GuiProjectActions actions;
    actions.close = [&closes] { ++closes; };
    actions.hasUnsavedChanges = [] { return false; };
    gui.setProjectActions(actions);
    auto frame = [&] { harness.frame([&] { gui.drawInterface(); }); };
    auto showing = [](const char* popup) {
        ImGuiWindow* window = ImGui::FindWindowByName(popup);
        return window != nullptr && window->Active;
    };
    Config::KeyboardShortcut enter, ctrlEnter, escape, closeChord;
    enter.key = ctrlEnter.key = Key::key_enter;
    ctrlEnter.ctrl_down = true;
    escape.key = Key::key_escape;
    closeChord.key = Key::key_w;
    closeChord.ctrl_down = true;
    engine_.settings().shortcut_settings.close_project = closeChord;

    // Close: Escape cancels, Enter closes.
    press(closeChord, frame);
    frame();
    ASSERT_TRUE(showing("Really Close"));
    press(escape, frame);
    frame();
    EXPECT_FALSE(showing("Really Close"));
    EXPECT_EQ(closes, 0);
    press(closeChord, frame);
    frame();
    press(ctrlEnter, frame);
    EXPECT_EQ(closes, 0) << "Ctrl+Enter does nothing";
    press(enter, frame);
    EXPECT_EQ(closes, 1);

    // Quit: Ctrl+Enter does nothing, Enter quits.
    gui.requestQuit();
    frame();
    frame();
    ASSERT_TRUE(showing("Really quit"));
    press(ctrlEnter, frame);
    EXPECT_FALSE(gui.isQuitRequested());
    press(enter, frame);
    EXPECT_TRUE(gui.isQuitRequested());
}

// While a text field of the interface has the keyboard, typed keys are text, not shortcuts.
TEST_F(ShortcutDispatch, ATextFieldTakesTheKeysFromTheShortcuts) {
    TestUtil::ImGuiHarness harness;
    std::string text;
    ImRect row;
    auto field = [&] {
        MirnInputText("Name", text);
        row = ImGui::GetCurrentContext()->LastItemData.Rect;  // the label and the field
    };
    harness.frame(field);
    harness.click(ImVec2(row.Max.x - 20, row.GetCenter().y), field);  // into the value column
    harness.frame(field);
    ASSERT_TRUE(ImGui::GetIO().WantTextInput) << "the field did not take the keyboard";
    const int32_t scene = activeScenePosition();
    press(Config::ShortcutSettings().scene_2, [] {});
    EXPECT_EQ(activeScenePosition(), scene);
    press(Config::ShortcutSettings().toggle_hide_gui, [] {});
    EXPECT_TRUE(engine_.guiManager().isGuiVisible());
}

}  // namespace
}  // namespace Mirn
