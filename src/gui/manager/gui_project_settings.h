#pragma once
// The sidebar's "Project Settings" contents: background, fog, camera eye, grid, force feedback,
// the startup scene, the input-sync panel and automatic video packing, all editing the live
// project settings (saving and undo come from the engine's settings diff). Render thread,
// inside the GUI frame.

namespace Mirn {

class Engine;

void draw_project_settings_panel(Engine& engine);

}  // namespace Mirn
