#pragma once
// The overlay's table of the vehicles the service reported: one 40-high row per vehicle with
// its name, a monitor button while the vehicle is not in use and, at the row's right end, either
// "Connect" (grey and inert while the vehicle is controlled by someone or we control any
// vehicle) or, once the vehicle is in use, an end button. A vehicle is in use when it is wanted
// (by name, bytes compared) or has a session (by id). Monitor and Connect only add a wish and
// close the side panel; the end button ends the vehicle's first session at once (monitor
// sessions first), drops its first wish of each kind and asks the host to close the project.
// Nothing is drawn without an authenticated client.
//
// Threads: the host's render thread, inside the overlay's GUI frame.

#include <span>

#include "plugins/halvo/halvo_plugin/player/connection_ui/overlay_frame.h"

namespace Mirn::halvo_plugin {

// `rows`: the vehicles in the order to show them (the operator's own records, which the table
// never changes).
void draw_vehicle_table(OverlayFrame& frame, std::span<const halvo_shared::VehicleInformation* const> rows);

}  // namespace Mirn::halvo_plugin
