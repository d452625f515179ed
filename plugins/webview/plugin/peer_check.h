#pragma once
// Whether a TCP connection accepted on the loopback interface comes from a given process. TCP
// carries no peer credentials (SO_PEERCRED gives pid 0 on TCP): the kernel's socket table
// (/proc/net/tcp) names the inode of the client's socket by its local port and the port it is
// connected to, and the process holds that socket when one of /proc/<pid>/fd links to
// "socket:[inode]". Any thread.

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace Mirn::Webview {

// The inode of the IPv4 socket bound to local port `port` and connected to `remotePort`.
std::optional<uint64_t> tcp_socket_inode(uint16_t port, uint16_t remotePort);
bool process_holds_socket(pid_t pid, uint64_t inode);
// The connection from peer port `peerPort` to our `localPort` is `pid`'s.
bool connection_is_from(pid_t pid, uint16_t localPort, uint16_t peerPort);
// The same for `pid` or any process it started (and theirs): the browser engine's processes
// under the web view's child.
bool connection_is_from_process_tree(pid_t pid, uint16_t localPort, uint16_t peerPort);

}  // namespace Mirn::Webview
