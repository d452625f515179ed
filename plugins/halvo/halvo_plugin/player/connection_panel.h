#pragma once
// The Halvo connection panel in the host's property panel of the plug-in, drawn with the host's
// widgets: server address, authentication state, the two stored switches, the project folder,
// the sessions and wishes with their Disconnect buttons, the vehicle chooser and a debug action.
// Asking for a vehicle only adds a wish; disconnecting happens in the click.
//
// Threads: the gui callback's.

#include "plugin_sdk/params.h"
#include "plugins/halvo/halvo_plugin/player/operator_view.h"

namespace Mirn::halvo_plugin {

void draw_connection_panel(OperatorView& view, const Sdk::GuiParams& gui);

}  // namespace Mirn::halvo_plugin
