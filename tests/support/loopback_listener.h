#pragma once
// A TCP listener on 127.0.0.1 with a port the system chose, for tests and benchmarks that stand
// in for a server (header only: the benchmarks take it without the test libraries).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace Mirn::TestUtil {

// The listening socket (-1 on failure) with its port in *port.
inline int loopback_listener(int backlog, uint16_t* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof any;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&any), &length) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    *port = ntohs(any.sin_port);
    return fd;
}

// A port that was free a moment ago (a listener made and closed again).
inline uint16_t free_loopback_port() {
    uint16_t port = 0;
    const int fd = loopback_listener(1, &port);
    if (fd >= 0) ::close(fd);
    return port;
}

}  // namespace Mirn::TestUtil
