// Placeholder of the overlay until its GUI lands: no window is made, nothing is drawn.
#include "plugins/halvo/halvo_plugin/player/overlay.h"

namespace Mirn::halvo_plugin {

class OperatorOverlay {};
void OperatorOverlayDeleter::operator()(OperatorOverlay* overlay) const { delete overlay; }
OperatorOverlayHandle create_operator_overlay(const Sdk::InitParams&) { return {}; }
void run_operator_overlay(OperatorOverlay&, const Sdk::UpdateParams&, OperatorView&) {}
void paint_operator_overlay(OperatorOverlay&, const Sdk::DrawParams&) {}

}  // namespace Mirn::halvo_plugin
