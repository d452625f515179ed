#pragma once
// The state of Mirn::ManualAdjustment shared by its update and its editor. Render thread only.

#include <cstdint>
#include <vector>

#include "generated_settings/panorama_video_settings.h"
#include "processing/manual_adjustment.h"

namespace Mirn {

struct ManualAdjustment::Impl {
    Texture texture;                    // the map handed to the video cube
    std::vector<AdjustmentCell> grid;   // CPU copy of the map, row 0 (straight down) first
    bool showRegions = false;           // draw every region in the scene, not only highlighted ones
    AddState addState = AddState::Idle;
    Engine* engine = nullptr;           // not owned: the window's clicks and keys
    Vec3 startPoint;                    // first click of a placement, panorama frame
    Config::ManualAdjustmentSettings cached;  // what the grid was last built from
    // The editor's copy of "the mouse is over the 3D view": clicks on the GUI place nothing.
    bool sceneInput = true;
    bool guiDrawn = false;  // the editor ran since the last update
    int32_t rebuilds = 0;

    void upload();
};

}  // namespace Mirn
