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
// Gives `socketFd` a congestion control whose window shrinks only on loss: cubic, else reno (which
// any user may set), and returns the one it has then. A writer that holds while the window is full
// (send_window_full) must not meet BBR, which some systems take as their default: every 10 s that
// it saw no shorter round trip it holds the window to 4 segments for 200 ms and a round trip more,
// and 60 ms away that held a computer that kept up for 110 ms with none.
std::string use_loss_based_congestion_control(int socketFd);
// Makes the close of `socketFd` reset the connection and drop what this kernel still holds for the
// peer (SO_LINGER of 0), instead of delivering it after the close.
void drop_unsent_at_close(int socketFd);

}  // namespace Mirn::Mcp
