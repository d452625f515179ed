#pragma once
// The IPv4 addresses of the machine's network adapters, for components that work per adapter
// (GigE Vision discovery opens one port per adapter). No state; any thread.

#include <string>
#include <utility>
#include <vector>

namespace Mirn {

// The dotted address of every adapter that has one (its first IPv4 address only), without
// "127.0.0.1" and duplicates, in ascending text order ("10.0.0.5" < "192.168.1.10" <
// "9.1.1.1"); empty, with an error logged, when the adapters cannot be read.
std::vector<std::string> get_adapter_addresses();

// The rule above over (adapter name, dotted address) pairs in the system's order.
std::vector<std::string> adapter_address_list(const std::vector<std::pair<std::string, std::string>>& addresses);

}  // namespace Mirn
