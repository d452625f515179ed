#pragma once
// How a streamer's link bind addresses become the client's bind list: each link's address text
// taken when it is a usable local address, 0.0.0.0 otherwise; two lists compared by their
// addresses (the interface names are never used). Any thread.

#include <optional>
#include <string>
#include <vector>

#include "plugins/halvo/halvo_client/client_config.h"

namespace Mirn::halvo_client {

// 0.0.0.0 for no text, a text that is no address, an unspecified or a loopback address.
halvo_shared::IpAddress usable_bind_address(const std::optional<std::string>& text);

// Same length and the same address (family and bytes) entry by entry.
bool same_bind_addresses(const std::vector<BindEntry>& a, const std::vector<BindEntry>& b);

}  // namespace Mirn::halvo_client
