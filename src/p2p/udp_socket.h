#pragma once
// The UDP sockets of links and of their peer-to-peer set-up. open_udp_socket makes every one of
// them the same way: not inherited by child processes, 10 MiB receive and send buffers (the
// kernel may cap them at net.core.rmem_max / wmem_max; the real sizes are logged once then),
// non-blocking, bound (port 0: the system chooses). The type-of-service byte is left at 0: its
// two low bits are the ECN field, and a value of 1 would mark every datagram ECN-capable (ECT(1))
// without any congestion control behind it; a set-up socket may become a link's direct path.
//
// UdpSocket: the set-up's STUN query socket and local candidate sockets. They are never
// connected: one socket serves the STUN server, the peer's probes and the hole punching at once,
// so every reader filters the sender address itself. Shared by reference count; closed with the
// last holder. The set-up thread reads and writes them; the link duplicates the one it adopts
// for a direct path.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "p2p/setup_error.h"
#include "p2p/socket_address.h"

namespace Mirn::P2p {

inline constexpr int kUdpSocketBufferBytes = 10 * 1024 * 1024;

// The socket, or -1 with the system's errno in *error; the first failing step closes it.
int open_udp_socket(const SocketAddress& bind, int* error);
// The address a socket is bound to as the system reports it (with the chosen port).
std::optional<SocketAddress> bound_address(int fd);

class UdpSocket {
public:
    // A socket of the address's family bound to `bind` (port 0: the system chooses); empty with
    // the system's error in `error`.
    static std::shared_ptr<UdpSocket> create(const SocketAddress& bind, SetupError* error = nullptr);
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    int fd() const { return fd_; }
    bool isIpv6() const { return ipv6_; }
    std::optional<SocketAddress> localAddress() const { return bound_address(fd_); }
    // 0 when sent, else the errno.
    int sendTo(std::span<const uint8_t> bytes, const SocketAddress& to) const;

    struct Received {
        size_t size = 0;
        SocketAddress from;
    };
    // One waiting datagram into `buffer` (a longer one is cut); empty when none waits, with
    // `error` set to the errno of a failed read (0 when nothing waited).
    std::optional<Received> receive(std::span<uint8_t> buffer, int* error = nullptr) const;

private:
    UdpSocket(int fd, bool ipv6) : fd_(fd), ipv6_(ipv6) {}
    int fd_ = -1;
    bool ipv6_ = false;
};

}  // namespace Mirn::P2p
