#pragma once
// The drop detector's section of a transfer's settings panel. Render thread, inside a Dear ImGui
// window.

namespace Mirn {
namespace Config {
struct ImageTransferSettings;
}

// The tree node "Drop Detector": "Enable" switches the time-out between 200 ms and -1 (off),
// "Timeout" drags it within 0..1000 ms. Needs no detector.
void draw_drop_detector_panel(Config::ImageTransferSettings& settings);

}  // namespace Mirn
