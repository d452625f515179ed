#include "plugins/halvo/halvo_client/relay_selector.h"

namespace Mirn::halvo_client {

// Without the vehicle side's measurement the selector asks for nothing.
void RelaySelector::run(const halvo_shared::SessionToken&, Sender<halvo_shared::ClientMessage>&) {}

}  // namespace Mirn::halvo_client
