#pragma once
// The UDP socket of a link connection and the plain send of one datagram on it. Every link
// socket is opened by P2p::open_udp_socket (p2p/udp_socket.h), like the sockets of the
// peer-to-peer set-up, one of which may become a link's direct path.
// Any thread; sends on one socket from several threads go out independently.

#include <cstddef>
#include <cstdint>

#include "p2p/udp_socket.h"
#include "transport/socket_address.h"

namespace Mirn::Transport {

using P2p::open_udp_socket;

SocketAddress local_address(int fd);

// Sends once, never retries; a failure is one trace-level line and nothing else.
void send_to(int fd, const uint8_t* data, size_t size, const SocketAddress& to);

}  // namespace Mirn::Transport
