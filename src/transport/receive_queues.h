#pragma once
// The per-type queues of received link datagrams of one network manager (or of one plain UDP
// link of the tools): LLTP 256 items, audio, com channel, feedback, streamer statistics and
// configurator 1024 each. Receive threads offer datagrams without waiting (a full queue drops
// the new one); the services take them out. Any thread.

#include <cstdint>
#include <memory>

#include "transport/channel.h"
#include "transport/link_datagram.h"

namespace Mirn::Transport {

using DatagramQueue = BoundedChannel<QueuedDatagram>;

struct ReceiveQueues {
    std::shared_ptr<DatagramQueue> lltp = std::make_shared<DatagramQueue>(256);
    std::shared_ptr<DatagramQueue> audio = std::make_shared<DatagramQueue>(1024);
    std::shared_ptr<DatagramQueue> comChannel = std::make_shared<DatagramQueue>(1024);
    std::shared_ptr<DatagramQueue> feedback = std::make_shared<DatagramQueue>(1024);
    std::shared_ptr<DatagramQueue> streamerStats = std::make_shared<DatagramQueue>(1024);
    std::shared_ptr<DatagramQueue> configurator = std::make_shared<DatagramQueue>(1024);
    // The queue of a type that has one (0-4, 6); nullptr otherwise.
    DatagramQueue* of(uint8_t type) const;
    // Offers the datagram to its type's queue without waiting; false (logged at trace level) when
    // the queue is full or closed, or the type has no queue.
    bool offer(uint8_t type, QueuedDatagram datagram) const;
};

}  // namespace Mirn::Transport
