#pragma once
// What the kernel knows of the bytes written to a TCP socket and not read by its peer. When the
// peer is a program on this machine the count is exact: the bytes not sent yet (SIOCOUTQNSD) plus
// those its kernel holds for it unread (the receive queue of its end, asked of the kernel's socket
// diagnostics by the connection's addresses). A remote peer's kernel receives and acknowledges
// while its program stands still, so of it only the unacknowledged bytes (SIOCOUTQ) are known,
// which say nothing of what the program read. The congestion control the link's writer relies on
// is set here too. Linux only. Threads: the socket owner's.

#include <cstddef>
#include <optional>
#include <string>

namespace Mirn::Mcp {

// Unread bytes on their way from `socketFd` to a peer program on this machine; nothing when the
// peer's end is not on this machine (not in this network namespace).
std::optional<size_t> local_peer_backlog_bytes(int socketFd);
// Bytes written to `socketFd` that the peer's kernel has not acknowledged.
size_t unacknowledged_bytes(int socketFd);
// Bytes written to `socketFd` that this kernel has not sent yet.
size_t unsent_bytes(int socketFd);
// Whether what is written to `socketFd` now would wait in this kernel: bytes not sent yet, or as
// many segments out unacknowledged as the congestion window allows (after a pause it starts small
// again, so at a long round trip commands written then queue here).
bool send_window_full(int socketFd);
// Whether the kernel is retransmitting on `socketFd` after a retransmission time-out: what it
// sent has gone unacknowledged for longer than the round trip allows (the link does not deliver).
bool retransmitting(int socketFd);
// Gives `socketFd` reno, the congestion control whose window only slow start and loss move
// (any user may set it), and returns the one it has then. A writer that holds while the window is
// full (send_window_full) needs a window that opens to what a longer round trip holds within a
// round trip or two and shrinks only on loss. BBR, which some systems take by default, holds the
// window to 4 segments for 200 ms and a round trip more whenever it saw no shorter round trip for
// 10 s, and after a round trip that grew caps it by the old one until then; cubic leaves slow
// start as soon as the round trip grows and opens the window by about a segment a round trip.
// After a jump from 20 to 150 ms one way either held a computer that kept up for 35 to 110 ms
// once a round trip for seconds; 60 ms away BBR's probe held it for 110 ms.
std::string use_reno_congestion_control(int socketFd);
// Makes the close of `socketFd` reset the connection and drop what this kernel still holds for the
// peer (SO_LINGER of 0), instead of delivering it after the close.
void drop_unsent_at_close(int socketFd);

}  // namespace Mirn::Mcp
