#include "p2p/udp_socket.h"

#include <netinet/ip.h>
#include <unistd.h>

#include <cerrno>

namespace Mirn::P2p {

std::shared_ptr<UdpSocket> UdpSocket::create(const SocketAddress& bind, SetupError* error) {
    const bool ipv6 = bind.isIpv6();
    const int fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        if (error) *error = SetupError::io_errno(errno);
        return nullptr;
    }
    const int tos = 1;
    const int buffer = 10 * 1024 * 1024;
    if ((!ipv6 && setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos) != 0) ||
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer) != 0 ||
        ::bind(fd, bind.sockaddrPtr(), bind.length) != 0) {
        const int saved = errno;
        close(fd);
        if (error) *error = SetupError::io_errno(saved);
        return nullptr;
    }
    return std::shared_ptr<UdpSocket>(new UdpSocket(fd, ipv6));
}

UdpSocket::~UdpSocket() {
    if (fd_ >= 0) close(fd_);
}

std::optional<SocketAddress> UdpSocket::localAddress() const {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return std::nullopt;
    return SocketAddress::fromSockaddr(reinterpret_cast<sockaddr*>(&storage), length);
}

int UdpSocket::sendTo(std::span<const uint8_t> bytes, const SocketAddress& to) const {
    // An IPv4 peer seen from an IPv6 socket would need a mapped address; the set-up keeps the
    // families apart instead, and the system refuses the mismatch.
    for (;;) {
        if (sendto(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL, to.sockaddrPtr(), to.length) >= 0) return 0;
        if (errno != EINTR) return errno;
    }
}

std::optional<UdpSocket::Received> UdpSocket::receive(std::span<uint8_t> buffer, int* error) const {
    if (error) *error = 0;
    for (;;) {
        sockaddr_storage from{};
        socklen_t length = sizeof from;
        const ssize_t n =
            recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &length);
        if (n >= 0) return Received{static_cast<size_t>(n), SocketAddress::fromSockaddr(reinterpret_cast<sockaddr*>(&from), length)};
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK && error) *error = errno;
        return std::nullopt;
    }
}

}  // namespace Mirn::P2p
