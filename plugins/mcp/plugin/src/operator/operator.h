#pragma once
// The operator role of the control pipeline (operator station): once per frame it finds the
// vehicle it drives (the scene's one "Remote Streamer"), reads the first connected gamepad, takes
// client user data from one source only, lets each vehicle's Sender send its control and take the
// vehicle's feedback, and publishes every vehicle's state as "vehicle_mcp_size"/"vehicle_mcp" and
// to the local TCP client. Render thread; the TCP server and the ping threads meet it only
// through latest-value cells and atomics.

#include <memory>

#include "plugin_sdk/params.h"
#include "plugins/mcp/plugin/src/roles.h"

namespace Mirn::Mcp {

std::unique_ptr<Role> make_operator_role(const Sdk::InitParams& params);

}  // namespace Mirn::Mcp
