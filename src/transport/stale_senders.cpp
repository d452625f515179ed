/*
 * Copies out, in table order, the addresses whose age is above the limit; the table stays as it
 * is, so removal is the caller's step.
 */
#include "transport/stale_senders.h"

namespace Mirn::Transport {

std::vector<SocketAddress> stale_source_addresses(const LastSeenTable& table, std::chrono::steady_clock::time_point now) {
    std::vector<SocketAddress> stale;
    for (const auto& [address, lastSeen] : table) {
        const auto age = lastSeen > now ? std::chrono::nanoseconds(0) : now - lastSeen;
        if (age > std::chrono::seconds(20)) stale.push_back(address);
    }
    return stale;
}

}  // namespace Mirn::Transport
