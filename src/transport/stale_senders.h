#pragma once
// The sweep of a learned destination set: senders not heard from for more than 20 s (20 s and
// any nanosecond more) are selected for removal; a last-seen time after `now` counts as 0 s old.
// The caller owns the table and takes `now` once per received datagram.

#include <chrono>
#include <utility>
#include <vector>

#include "transport/socket_address.h"

namespace Mirn::Transport {

using LastSeenTable = std::vector<std::pair<SocketAddress, std::chrono::steady_clock::time_point>>;

std::vector<SocketAddress> stale_source_addresses(const LastSeenTable& table, std::chrono::steady_clock::time_point now);

}  // namespace Mirn::Transport
