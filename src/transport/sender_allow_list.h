#pragma once
// The senders a depayloader takes frames from: addresses with an optional port (0: any port of
// that address). The link layer fills it from what it knows of its peers (a fixed destination,
// the tunnel's authenticated peers); an empty list admits nobody. Immutable after creation, so
// any thread may ask.

#include <string_view>
#include <vector>

#include "transport/socket_address.h"

namespace Mirn::Transport {

class SenderAllowList {
public:
    void add(const SocketAddress& address) { entries_.push_back(address); }
    // "a.b.c.d" (any port) or "a.b.c.d:port", IPv6 in brackets; false for other text.
    bool addText(std::string_view text);
    bool allows(const SocketAddress& sender) const;
    bool empty() const { return entries_.empty(); }

private:
    std::vector<SocketAddress> entries_;
};

}  // namespace Mirn::Transport
