#pragma once
// The image filter's section of a stream's settings panel. Render thread, inside a Dear ImGui
// window.

namespace Mirn {
namespace Config {
struct ImageTransferSettings;
}

// The tree node "Filter" with `apply_filter` and the fields of `filter`; needs no filter object.
void draw_image_filter_panel(Config::ImageTransferSettings& settings);

}  // namespace Mirn
