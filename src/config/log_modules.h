#pragma once
// Module names of the default log filters that code refers to by name. The default filter list
// of the application settings names its other modules in its schema (mirn_settings.schema).

namespace Mirn::Config {

// The WireGuard protocol implementation: filtered at error level by default, and added at that
// level to the filters of settings files of layout version 1 when they are upgraded.
inline constexpr const char* kWireGuardLogModule = "wireguard";

}  // namespace Mirn::Config
