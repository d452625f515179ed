// Placeholder of the connection panel until it lands: the panel is empty.
#include "plugins/halvo/halvo_plugin/player/connection_panel.h"

namespace Mirn::halvo_plugin {

void draw_connection_panel(OperatorView&, const Sdk::GuiParams&) {}

}  // namespace Mirn::halvo_plugin
