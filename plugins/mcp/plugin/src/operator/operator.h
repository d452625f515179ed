#pragma once
// The operator role of the control pipeline (operator station): once per frame it finds the
// vehicles it drives (those the Halvo plug-in names in "halvo_name_to_uuid_mapping", else the
// scene's one "Remote Streamer"), reads the first connected gamepad, takes client user data from
// one source only (web view "mcp_client_user_data", "client_mcp" or the local TCP client), lets
// each vehicle's Sender send its control and take the vehicle's feedback, and publishes every
// vehicle's state as "vehicle_mcp_size"/"vehicle_mcp", to the local TCP client and to the web view
// ("mcp_vehicle_user_data"). Render thread; the TCP server and the ping threads meet it only
// through latest-value cells and atomics. The trap: once the Halvo mapping named a vehicle, an
// empty mapping means no vehicles, never the scene's streamer again.

#include <memory>

#include "plugin_sdk/params.h"
#include "plugins/mcp/plugin/src/roles.h"

namespace Mirn::Mcp {

std::unique_ptr<Role> make_operator_role(const Sdk::InitParams& params);

}  // namespace Mirn::Mcp
