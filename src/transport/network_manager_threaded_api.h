#pragma once
// The face of a network manager that services' own threads use for datagrams of their type:
// send one payload on every link, wait for the next one received, and wake a waiting receive.
// The network manager (network_manager.h) is the one implementation in the program; a service
// that takes this interface can be driven by a test's own stand-in.
//
// Threads: every method is safe from any thread at once.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "transport/link_datagram.h"

namespace Mirn::Transport {

class NetworkManagerThreadedApi {
public:
    virtual ~NetworkManagerThreadedApi() = default;
    // Sends payload + type byte on every link (queued, in the order of the calls).
    virtual void sendPacket(const uint8_t* data, size_t size, NetworkPacketType type) = 0;
    // The next datagram of the type, waiting at most `timeout`; nothing on time-out or after
    // discardPacket.
    virtual std::optional<QueuedDatagram> receivePacket(NetworkPacketType type, std::chrono::milliseconds timeout) = 0;
    // Makes a waiting (or the next) receive of that type return nothing.
    virtual void discardPacket(NetworkPacketType type) = 0;
};

}  // namespace Mirn::Transport
