#pragma once
// The UDP sockets of the peer-to-peer set-up: the STUN query's socket and the local candidate
// sockets. Made like a link's own socket (not inherited by child processes, type of service 1
// for IPv4, 10 MiB buffers, non-blocking, bound). They are never connected: one socket serves
// the STUN server, the peer's probes and the hole punching at once, so every reader filters the
// sender address itself. Shared by reference count; closed with the last holder. The set-up
// thread reads and writes them; the link may send on a socket it adopted for a direct path.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "p2p/setup_error.h"
#include "p2p/socket_address.h"

namespace Mirn::P2p {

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
    // The bound address as the system reports it (with the chosen port).
    std::optional<SocketAddress> localAddress() const;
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
