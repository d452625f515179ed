#pragma once
// The vehicle role of the control pipeline (streamer host): owns the control receiver, the
// vehicle computer link, the ping responder and the EcuStatus they share; updates once per host
// frame and shows its status in the properties panel. Released in the order link, ping responder,
// control thread, so that no thread is left writing into what goes next.
// Render thread (its threads are described by their own headers).

#include <memory>

#include "plugin_sdk/params.h"
#include "plugins/mcp/plugin/src/roles.h"

namespace Mirn::Mcp {

std::unique_ptr<Role> make_vehicle_role(const Sdk::InitParams& params);

}  // namespace Mirn::Mcp
