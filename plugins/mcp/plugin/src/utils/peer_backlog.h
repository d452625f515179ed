#pragma once
// Bytes written to a TCP socket that the peer program has not read yet. When the peer is a
// program on this machine: those not sent yet (SIOCOUTQNSD) plus those its kernel holds for it
// unread (the receive queue of its end, asked of the kernel's socket diagnostics by the
// connection's addresses). A remote peer's unread bytes cannot be seen from here (its advertised
// window hardly moves for a few small frames): then those its kernel has not acknowledged
// (SIOCOUTQ) stand for them. Linux only. Threads: the socket owner's.

#include <cstddef>

namespace Mirn::Mcp {

// Unread bytes on their way from `socketFd` to its peer (see above).
size_t peer_backlog_bytes(int socketFd);

}  // namespace Mirn::Mcp
