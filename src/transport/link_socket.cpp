#include "transport/link_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "utils/log.h"

namespace Mirn::Transport {
namespace {

int fcntl_nonblocking(int fd) {
    const int flags = fcntl(fd, F_GETFL, 0);
    return flags < 0 ? -1 : fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Linux reports twice the size it granted (the other half is its bookkeeping).
void log_capped_buffer(int fd, int option, const char* name) {
    static std::atomic<bool> logged[2] = {false, false};
    int granted = 0;
    socklen_t length = sizeof granted;
    if (getsockopt(fd, SOL_SOCKET, option, &granted, &length) != 0) return;
    if (granted / 2 >= kLinkSocketBufferBytes) return;
    if (logged[option == SO_SNDBUF].exchange(true)) return;
    MIRN_LOG_INFO("Link socket %s capped by the kernel at %d bytes (asked for %d); raise net.core.%s to get more",
                  name, granted / 2, kLinkSocketBufferBytes, option == SO_SNDBUF ? "wmem_max" : "rmem_max");
}

}  // namespace

int create_socket(const SocketAddress& bind, int* error) {
    const int fd = socket(bind.isIpv6() ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    const int buffer = kLinkSocketBufferBytes;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer) != 0 ||
        fcntl_nonblocking(fd) != 0 || ::bind(fd, bind.sockaddrPtr(), bind.length) != 0) {
        *error = errno;
        close(fd);
        return -1;
    }
    log_capped_buffer(fd, SO_RCVBUF, "receive buffer");
    log_capped_buffer(fd, SO_SNDBUF, "send buffer");
    return fd;
}

SocketAddress local_address(int fd) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return {};
    return SocketAddress::fromSockaddr(reinterpret_cast<sockaddr*>(&storage), length);
}

void send_to(int fd, const uint8_t* data, size_t size, const SocketAddress& to) {
    if (sendto(fd, data, size, 0, to.sockaddrPtr(), to.length) >= 0) return;
    const int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK) {
        MIRN_LOG_TRACE("Would block sending from: %s to %s: %s", local_address(fd).toString().c_str(), to.toString().c_str(),
                       std::strerror(error));
    } else {
        MIRN_LOG_TRACE("Failed to send packet with link: %s. %s", local_address(fd).toString().c_str(), std::strerror(error));
    }
}

}  // namespace Mirn::Transport
