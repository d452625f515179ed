// The keyboard-shortcut editor and the per-frame handling of the bound actions.

#include "gui/manager/gui_shortcuts.h"

#include <imgui.h>

#include <string>

#include "engine/engine.h"
#include "generated_settings/mirn_settings.h"
#include "gui/imgui_user.h"
#include "gui/manager/gui_manager.h"
#include "scene/camera_requests.h"
#include "services/print_screen.h"
#include "window/window.h"

namespace Mirn {

namespace {

constexpr int32_t kCameraFirstPerson = 0;
constexpr int32_t kCameraOrbit = 1;

}  // namespace

void KeyboardShortcuts::drawGui(Engine& engine) {
    // TreeNode pushes a level only when it returns true, so this early return skips both the rows
    // and the TreePop at the end.
    if (!ImGui::TreeNode("Keyboard Shortcuts")) return;
    Config::ShortcutSettings& shortcuts = engine.settings().shortcut_settings;
    // The assignment goes through the reference into the engine's own settings and replaces the
    // scene bindings too. It comes before the rows, so they already show the defaults in the same
    // frame.
    if (ImGui::Button("Reset all to default")) shortcuts = Config::ShortcutSettings();
    MirnKeyboardShortcutEdit("Reset View", shortcuts.reset_view);
    MirnKeyboardShortcutEdit("Close Project", shortcuts.close_project);
    MirnKeyboardShortcutEdit("Quick Load", shortcuts.quick_load_key);
    MirnKeyboardShortcutEdit("Toggle Fullscreen/Windowed", shortcuts.toggle_fullscreen);
    MirnKeyboardShortcutEdit("Toggle FPS/Orbit Camera", shortcuts.toggle_fps_orbit);
    MirnKeyboardShortcutEdit("Toggle Hide GUI", shortcuts.toggle_hide_gui);
    MirnKeyboardShortcutEdit("Print Screen", shortcuts.print_screen);
    if (ImGui::TreeNode("Scene Selection")) {
        // Pointers, so that both the loop below and the editors write the settings' own fields.
        // Position decides the row: index 0 is scene_1.
        Config::KeyboardShortcut* scenes[] = {&shortcuts.scene_1, &shortcuts.scene_2, &shortcuts.scene_3,
                                              &shortcuts.scene_4, &shortcuts.scene_5, &shortcuts.scene_6,
                                              &shortcuts.scene_7, &shortcuts.scene_8, &shortcuts.scene_9,
                                              &shortcuts.scene_10};
        if (ImGui::Button("Disable all")) {
            for (Config::KeyboardShortcut* s : scenes) *s = Config::KeyboardShortcut();  // no key, no modifier
        }
        for (int i = 0; i < 10; ++i) {
            // By Dear ImGui's convention the text after ## counts for the id but is not shown, so
            // index 0 gives "1##_sc_sel" and reads "1".
            const std::string label = std::to_string(i + 1) + "##_sc_sel";
            MirnKeyboardShortcutEdit(label.c_str(), *scenes[i]);
        }
        ImGui::TreePop();
    }
    ImGui::TreePop();
}

void KeyboardShortcuts::dispatch(Engine& engine) {
    Window& window = engine.window();
    // A chord pressed while one of these checks fails is dropped: dispatch keeps no record of it
    // for a later frame.
    if (!window.valid() || !engine.isKeyboardFreeForShortcuts()) return;
    if (engine.sceneEventRaised(kSceneEventInhibitSceneChange)) return;
    Config::MirnSettings& settings = engine.settings();
    const Config::ShortcutSettings& shortcuts = settings.shortcut_settings;

    // The actions are separate tests, not an else chain. Two actions bound to the same chord both
    // run in the same frame, in the order written here.
    if (window.isShortcutPressed(shortcuts.reset_view)) engine.raiseSceneEvent(kSceneEventResetView);

    if (window.isShortcutPressed(shortcuts.toggle_fullscreen) &&
        settings.window.window_mode != Config::WindowMode::fullscreen) {
        // The reference can stand for an absent manager, which is why it is tested as a bool
        // before savedWindowMode is used.
        GuiManager& gui = engine.guiManager();
        // Gives toggleFullscreen a valid address when there is no GUI manager; anything written
        // there is lost at the end of the block.
        WindowMode unused = settings.window.window_mode;
        window.toggleFullscreen(settings.window, gui ? gui.savedWindowMode() : &unused);
    }

    if (window.isShortcutPressed(shortcuts.toggle_fps_orbit) && engine.cameraRequests()) {
        CameraRequests& camera = engine.cameraRequests();
        // Read once, with exclusive branches: 0 becomes 1 and 1 becomes 0. A mode outside these
        // two is left as it is, so the chord does nothing there.
        const int32_t mode = camera.getCameraMode();
        if (mode == kCameraFirstPerson) {
            camera.setCameraMode(kCameraOrbit);
        } else if (mode == kCameraOrbit) {
            camera.setCameraMode(kCameraFirstPerson);
        }
    }

    if (window.isShortcutPressed(shortcuts.toggle_hide_gui) && engine.guiManager()) {
        engine.guiManager().toggleGuiHidden();
    }

    // A screenshot of a window that shares the screen is the desktop's business.
    if (window.isShortcutPressed(shortcuts.print_screen) && window.isExclusiveFullscreen() && engine.printScreen()) {
        engine.printScreen().request(PrintScreen::kToClipboard);
    }

    // The project change goes through the interface's project actions, which the engine's
    // assembly carries out (the open happens later on the render thread).
    if (window.isShortcutPressed(shortcuts.quick_load_key) && !settings.recently_opened_projects.empty() &&
        engine.guiManager()) {
        // front() is undefined on an empty list, so the emptiness test in the condition has to
        // stay ahead of this call.
        engine.guiManager().openProject(settings.recently_opened_projects.front().project_path);
    }
}

}  // namespace Mirn
