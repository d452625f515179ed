#pragma once
// The UDP socket of a link connection and the plain send of one datagram on it. Every link
// socket has the same options: not inherited by child processes, 10 MiB receive and send
// buffers (the kernel may cap them at net.core.rmem_max / wmem_max; the real sizes are logged
// then), non-blocking, bound to the link's address (port 0: the system chooses).
//
// The type-of-service byte is left at 0: its two low bits are the ECN field, and a value of 1
// would mark every datagram ECN-capable (ECT(1)) without any congestion control behind it.
// Any thread; sends on one socket from several threads go out independently.

#include <cstddef>
#include <cstdint>

#include "transport/socket_address.h"

namespace Mirn::Transport {

inline constexpr int kLinkSocketBufferBytes = 10 * 1024 * 1024;

// The socket, or -1 with the system's errno in *error; the first failing step closes it.
int create_socket(const SocketAddress& bind, int* error);

SocketAddress local_address(int fd);

// Sends once, never retries; a failure is one trace-level line and nothing else.
void send_to(int fd, const uint8_t* data, size_t size, const SocketAddress& to);

}  // namespace Mirn::Transport
