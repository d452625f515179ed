#pragma once
// The horizon state a video cube owns: the "Drag To Adjust" switch of its editor, the drag tool
// that turns the rig with the mouse, and the horizon calibration. The cube's update runs
// VideoCube::updateHorizon and its editor VideoCube::drawHorizonGui (video_cube_horizon.cpp).
// Render thread only.

#include <memory>

#include "entity/panorama/horizon_drag_tool.h"
#include "processing/calibration/horizon_calibration.h"

namespace Mirn {

class Engine;
namespace Config {
struct PanoramaVideoSettings;
}

struct VideoCubeHorizon {
    bool drag = false;  // "Drag To Adjust"
    std::unique_ptr<HorizonDragTool> tool;
    std::unique_ptr<HorizonCalibration> calibration;

    static std::unique_ptr<VideoCubeHorizon> create(Engine* engine, const Config::PanoramaVideoSettings& settings);
};

}  // namespace Mirn
