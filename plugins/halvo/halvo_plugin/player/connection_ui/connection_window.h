#pragma once
// The overlay window: a 40-high top bar across the view (a menu button that opens and closes the
// side panel; while a control session or wish exists, a stop button that ends every control
// session, drops the control wishes, opens the side panel and closes the project) and a
// 400-wide side panel below it that slides in and shows the vehicle table, its rows sorted by
// name (bytes compared, stable).
//
// Threads: the host's render thread, inside the overlay's GUI frame.

#include <span>
#include <vector>

#include "plugins/halvo/halvo_plugin/player/connection_ui/overlay_frame.h"

namespace Mirn::halvo_plugin {

inline constexpr float kTopBarHeight = 40.0f;
inline constexpr float kSidePanelWidth = 400.0f;
// The side panel's slide from closed to open, seconds.
inline constexpr float kSidePanelSlideSeconds = 1.0f / 12.0f;

// The rows' order: by name, ascending, bytes compared, equal names in their order in `vehicles`;
// pointers into `vehicles` written into `rows` (its storage is reused, so a frame sorts without
// copying a vehicle or allocating).
void order_by_name(const std::vector<halvo_shared::VehicleInformation>& vehicles,
                   std::vector<const halvo_shared::VehicleInformation*>& rows);

void draw_connection_window(OverlayFrame& frame);
void draw_top_bar(OverlayFrame& frame);
void draw_side_panel(OverlayFrame& frame, std::span<const halvo_shared::VehicleInformation* const> rows);

}  // namespace Mirn::halvo_plugin
