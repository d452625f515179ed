#pragma once
// The sidebar's "Project Settings" contents: background, fog, camera eye, grid, force feedback,
// the startup scene, the input-sync panel, automatic video packing and the desktop camera's view, all editing the live
// project settings (saving and undo come from the engine's settings diff). Render thread,
// inside the GUI frame.

namespace Mirn {

class Camera;
class Engine;

// With a desktop camera, its settings follow under the tree node "View".
void draw_project_settings_panel(Engine& engine, Camera* desktopCamera = nullptr);

}  // namespace Mirn
