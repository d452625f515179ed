#pragma once
// The operator overlay's own state: its GUI context with the painter, the fonts of its text
// styles and the side panel's slide. Made styled and with its fonts installed, so the first
// frame already draws with them.
//
// Threads: the host's render thread.

#include <vector>

#include "plugin_sdk_gui/gui_frame.h"
#include "plugins/halvo/halvo_plugin/player/connection_ui/fonts/fonts.h"
#include "plugins/halvo/halvo_plugin/player/overlay.h"

namespace Mirn::halvo_plugin {

class OperatorOverlay {
public:
    explicit OperatorOverlay(Sdk::PluginGui gui);

    Sdk::PluginGui gui;
    TextStyleFonts fonts{};
    float sidePanelOpenness = 0.0f;
    std::vector<const halvo_shared::VehicleInformation*> rows;  // the vehicle table's order, rebuilt each frame
};

// An overlay whose frames are built but never painted (no graphics context needed).
OperatorOverlayHandle create_operator_overlay_without_painter();

}  // namespace Mirn::halvo_plugin
