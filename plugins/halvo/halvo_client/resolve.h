#pragma once
// The system's name resolution of a server address text: a host name or an IP address, a colon
// and a port ("vms.example:443", "10.0.0.1:443", "[::1]:443"). A text without a port does not
// resolve. Blocking; any thread.

#include <string>
#include <vector>

#include "plugins/halvo/halvo_client/client_config.h"

namespace Mirn::halvo_client {

bool resolve_with_system(const std::string& address, std::vector<Endpoint>& found, ResolveFailure& failure);

// "[a, b]" of the addresses' texts.
std::string endpoints_text(const std::vector<Endpoint>& endpoints);

}  // namespace Mirn::halvo_client
