#pragma once
// Mirn::KeyboardShortcuts: the program actions the operator binds to key chords in the
// application settings (`shortcut_settings`): their editor inside the Application Settings panel
// and their per-frame handling. Closing the project and selecting scenes 1 to 10 are bound here
// too, but handled by the menu bar and the scene manager.
//
// Render thread only: dispatch runs once per frame inside Engine::update, after the window has
// taken this frame's key events; drawGui inside the GUI frame. Both use the engine's live
// settings, so an edit takes effect in the next frame. The trap: a plug-in that raised the
// inhibit-scene-change event in the previous frame switches every action off for this frame.

namespace Mirn {

class Engine;

struct KeyboardShortcuts {
    // The "Keyboard Shortcuts" tree node: reset all, one row per action, the scene selection.
    static void drawGui(Engine& engine);
    // Carries out the actions whose chord went down in this frame.
    static void dispatch(Engine& engine);
};

}  // namespace Mirn
