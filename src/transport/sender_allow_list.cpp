/*
 * Keeps a list of admitted addresses and checks a sender against it entry by entry; the first
 * match admits, and an empty list admits nobody.
 */
#include "transport/sender_allow_list.h"

#include <netinet/in.h>

#include <cstring>
#include <string>

namespace Mirn::Transport {

bool SenderAllowList::addText(std::string_view text) {
    if (auto address = SocketAddress::parse(text)) {
        add(*address);
        return true;
    }
    const std::string withPort = (text.find(':') != std::string_view::npos ? "[" + std::string(text) + "]" : std::string(text)) + ":0";
    if (auto address = SocketAddress::parse(withPort)) {
        add(*address);
        return true;
    }
    return false;
}

bool SenderAllowList::allows(const SocketAddress& sender) const {
    for (const SocketAddress& entry : entries_) {
        if (entry.storage.ss_family != sender.storage.ss_family) continue;
        // Port 0 in an entry skips this test; otherwise both address and port must match.
        if (entry.port() != 0 && entry.port() != sender.port()) continue;
        if (entry.isIpv4() && entry.ipv4NetworkOrder() == sender.ipv4NetworkOrder()) return true;
        if (entry.isIpv6()) {
            const auto* a = reinterpret_cast<const sockaddr_in6*>(&entry.storage);
            const auto* b = reinterpret_cast<const sockaddr_in6*>(&sender.storage);
            if (std::memcmp(&a->sin6_addr, &b->sin6_addr, sizeof a->sin6_addr) == 0) return true;
        }
    }
    return false;
}

}  // namespace Mirn::Transport
