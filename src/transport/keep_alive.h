#pragma once
// The keep-alive of a connection with a fixed destination: the thread "Connection Keep Alive"
// sends the two bytes 00 05 (payload 0, type KeepAlive) straight through the transport every
// 333 ms, so a NAT or firewall on the way keeps the path open and the peer's receive loop knows
// we are there. It bypasses the link's send entry: never counted, never dropped by the drop
// mode. A connection that replies to learned senders sends no keep-alives of its own.
// Created and destroyed on the link worker; destroying the handle stops and joins the thread.

#include <memory>
#include <thread>

#include "transport/channel.h"
#include "transport/link_datagram.h"
#include "transport/link_transport.h"

namespace Mirn::Transport {

class KeepAlive {
public:
    static constexpr auto kPeriod = std::chrono::milliseconds(333);

    // A running thread for a fixed destination; a handle without a thread for a learned one,
    // unless `toLearnedPeers` (a tunnelled direct path, whose tunnel sends to its one
    // authenticated peer only, and whose peer supervises the path by what it hears).
    static std::unique_ptr<KeepAlive> start(std::shared_ptr<LinkTransport> transport, bool toLearnedPeers = false);
    ~KeepAlive();
    bool running() const { return thread_.joinable(); }

private:
    KeepAlive() = default;

    std::shared_ptr<BoundedChannel<bool>> shutdown_ = std::make_shared<BoundedChannel<bool>>(1);
    std::thread thread_;
};

}  // namespace Mirn::Transport
