#pragma once
// What one frame of the operator's overlay reads and changes: the operator state (through the
// view), the update record whose host calls a disconnect makes, the GUI area, the text styles'
// fonts and the side panel's slide.
//
// Threads: the host's render thread, inside the overlay's GUI frame.

#include <vector>

#include "plugin_sdk/params.h"
#include "plugin_sdk_gui/gui_frame.h"
#include "plugins/halvo/halvo_plugin/player/connection_ui/fonts/fonts.h"
#include "plugins/halvo/halvo_plugin/player/operator_view.h"

namespace Mirn::halvo_plugin {

struct OverlayFrame {
    OperatorView& view;
    const Sdk::UpdateParams& update;
    Sdk::GuiArea area;
    const TextStyleFonts& fonts;
    float& sidePanelOpenness;  // 0 closed .. 1 open, moved towards view.sidePanelOpen each frame
    std::vector<const halvo_shared::VehicleInformation*>& rows;  // the frame's row order; storage kept between frames
};

// The client when there is one.
inline halvo_client::HalvoClient* client_of(OperatorView& view) { return view.client ? &view.client : nullptr; }

}  // namespace Mirn::halvo_plugin
