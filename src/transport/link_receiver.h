#pragma once
// The receive thread "Connection Packet Receiver" of one link connection: it waits until the
// socket is readable, reads every waiting datagram into a 2048-byte buffer, passes it through
// the transport (which drops what it must, or decrypts), counts it, notes its arrival (the
// kernel's receive stamp) in the link's LinkArrivals, and routes it by its last
// byte: data types into the manager's queues without waiting, keep-alives dropped (they have
// done their work by arriving), peer-to-peer set-up datagrams to the connection's own sink (the
// set-up of the link that owns the connection). When the link forwards to relay links, each
// whole datagram is also offered to the relay channel.
// Started and stopped by the link worker; destroying the handle wakes and joins the thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "transport/link_stats.h"
#include "transport/link_transport.h"
#include "transport/receive_queues.h"

namespace Mirn::Transport {

// What every link of one network manager delivers into.
struct LinkRouting {
    std::shared_ptr<ReceiveQueues> queues = std::make_shared<ReceiveQueues>();
    std::shared_ptr<BoundedChannel<SharedBytes>> relay;  // whole datagrams for the relay links; may be null
};

// Where one connection's peer-to-peer set-up datagrams go (payload without the type byte); runs
// on the receive thread and must not wait. Empty: they are dropped.
using PeerToPeerSink = std::function<void(const QueuedDatagram&)>;

class ReceiveThread {
public:
    struct New {
        // Empty with LinkError::Io in *error when the wake-up or the thread cannot be made.
        static std::unique_ptr<ReceiveThread> start(std::shared_ptr<LinkTransport> transport,
                                                    std::shared_ptr<const LinkRouting> routing,
                                                    std::shared_ptr<LinkStats> stats, bool forwardToRelay,
                                                    PeerToPeerSink peerToPeer, LinkError* error);
    };
    ~ReceiveThread();

    // time_now_ns of the last datagram the transport let through (of the start at first).
    int64_t lastReceiveNs() const { return lastReceive_->load(); }

private:
    ReceiveThread() = default;

    std::shared_ptr<std::atomic<bool>> running_ = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<std::atomic<int64_t>> lastReceive_ = std::make_shared<std::atomic<int64_t>>(0);
    int wakeFd_ = -1;
    std::thread thread_;
};

}  // namespace Mirn::Transport
