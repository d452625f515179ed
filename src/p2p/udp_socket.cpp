/*
 * Opens, reads and writes the non-blocking UDP sockets of the set-up. open_udp_socket returns a
 * bare descriptor that the caller must close, while UdpSocket::create hands the same descriptor to
 * an object that closes it on destruction. Sends and reads retry only when a signal interrupts
 * them and leave waiting to the caller's poll.
 */
#include "p2p/udp_socket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "utils/log.h"

namespace Mirn::P2p {
namespace {

// Linux reports twice the size it granted (the other half is its bookkeeping).
void log_capped_buffer(int fd, int option, const char* name) {
    // One flag per direction, receive at 0 and send at 1, shared by all sockets of the process.
    // The exchange lets just one thread log each.
    static std::atomic<bool> logged[2] = {false, false};
    int granted = 0;
    socklen_t length = sizeof granted;
    if (getsockopt(fd, SOL_SOCKET, option, &granted, &length) != 0) return;
    // With a limit of 212992 the kernel reports 425984; the halved value is what compares with the
    // requested size.
    if (granted / 2 >= kUdpSocketBufferBytes) return;
    if (logged[option == SO_SNDBUF].exchange(true)) return;
    MIRN_LOG_INFO("Link socket %s capped by the kernel at %d bytes (asked for %d); raise net.core.%s to get more",
                  name, granted / 2, kUdpSocketBufferBytes, option == SO_SNDBUF ? "wmem_max" : "rmem_max");
}

}  // namespace

int open_udp_socket(const SocketAddress& bind, int* error) {
    const int fd = socket(bind.isIpv6() ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    const int buffer = kUdpSocketBufferBytes;
    // Linux caps an oversized request silently, so a failure here is a real error and not the
    // limit. The chain stops at the first failing call, which leaves that call's errno for the
    // line below.
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer) != 0 ||
        ::bind(fd, bind.sockaddrPtr(), bind.length) != 0) {
        *error = errno;
        // Closed only after errno was saved, because close may overwrite it.
        close(fd);
        return -1;
    }
    log_capped_buffer(fd, SO_RCVBUF, "receive buffer");
    log_capped_buffer(fd, SO_SNDBUF, "send buffer");
    return fd;
}

std::shared_ptr<UdpSocket> UdpSocket::create(const SocketAddress& bind, SetupError* error) {
    int systemError = 0;
    const int fd = open_udp_socket(bind, &systemError);
    if (fd < 0) {
        if (error) *error = SetupError::io_errno(systemError);
        return nullptr;
    }
    // The constructor is private, so std::make_shared could not reach it.
    return std::shared_ptr<UdpSocket>(new UdpSocket(fd, bind.isIpv6()));
}

UdpSocket::~UdpSocket() {
    if (fd_ >= 0) close(fd_);
}

std::optional<SocketAddress> bound_address(int fd) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    // `length` goes in as the room available and comes back as the size of the address.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return std::nullopt;
    return SocketAddress::fromSockaddr(reinterpret_cast<sockaddr*>(&storage), length);
}

int UdpSocket::sendTo(std::span<const uint8_t> bytes, const SocketAddress& to) const {
    // An IPv4 peer seen from an IPv6 socket would need a mapped address; the set-up keeps the
    // families apart instead, and the system refuses the mismatch.
    for (;;) {
        if (sendto(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL, to.sockaddrPtr(), to.length) >= 0) return 0;
        // A full send buffer is not waited for: the caller gets EAGAIN like any other errno.
        if (errno != EINTR) return errno;
    }
}

std::optional<UdpSocket::Received> UdpSocket::receive(std::span<uint8_t> buffer, int* error) const {
    if (error) *error = 0;
    for (;;) {
        sockaddr_storage from{};
        // recvfrom overwrites the length, so it is set afresh for every try.
        socklen_t length = sizeof from;
        const ssize_t n =
            recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &length);
        // Zero bytes is an empty datagram, not an end of stream, and is returned like any other.
        if (n >= 0) return Received{static_cast<size_t>(n), SocketAddress::fromSockaddr(reinterpret_cast<sockaddr*>(&from), length)};
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK && error) *error = errno;
        return std::nullopt;
    }
}

}  // namespace Mirn::P2p
