#pragma once
// A TCP listener on 127.0.0.1, and a free TCP or UDP port to tell a server, for tests and
// benchmarks that stand in for a server or start one (header only: the benchmarks take it without
// the test libraries).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>

namespace Mirn::TestUtil {

// A socket of `type` (SOCK_STREAM, SOCK_DGRAM) bound to 127.0.0.1:wanted (0: a port the system
// chooses) with its port in *port; -1 on failure.
inline int loopback_bound(int type, uint16_t wanted, uint16_t* port) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    any.sin_port = htons(wanted);
    socklen_t length = sizeof any;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&any), &length) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    *port = ntohs(any.sin_port);
    return fd;
}

// The listening socket on `wanted` (0: a port the system chooses; -1 on failure) with its port in
// *port.
inline int loopback_listener_on(uint16_t wanted, int backlog, uint16_t* port) {
    const int fd = loopback_bound(SOCK_STREAM, wanted, port);
    if (fd >= 0 && ::listen(fd, backlog) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}
// The listening socket (-1 on failure) with the port the system chose in *port.
inline int loopback_listener(int backlog, uint16_t* port) { return loopback_listener_on(0, backlog, port); }

// A port that was free a moment ago (a listener, or for udp a bound UDP socket, made and closed
// again), for a server that is told its port. It is taken below the range the kernel hands out
// to outgoing connections and to port 0 (ip_local_port_range): a port from that range is soon
// the local end of another test's connection or datagram socket, and the server told it later
// cannot bind it (a squeeze run of the Halvo suites at a load of 180 saw the station's control
// pipeline refused its port so). Only when the machine's range leaves no room below it, the
// system's own choice.
inline uint16_t free_loopback_port(bool udp = false) {
    constexpr int kLowest = 10000;
    int ephemeral = 32768;  // the kernel's default start of the range
    if (std::FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(range, "%d", &ephemeral) != 1) ephemeral = 32768;
        std::fclose(range);
    }
    const auto bound = [udp](uint16_t wanted, uint16_t* port) {
        return udp ? loopback_bound(SOCK_DGRAM, wanted, port) : loopback_listener_on(wanted, 1, port);
    };
    uint16_t port = 0;
    if (ephemeral > kLowest + 1000) {
        std::mt19937 pick(std::random_device{}());
        std::uniform_int_distribution<int> ports(kLowest, std::min(ephemeral, 65536) - 1);
        for (int i = 0; i < 200; ++i) {
            const int fd = bound(static_cast<uint16_t>(ports(pick)), &port);
            if (fd >= 0) {
                ::close(fd);
                return port;
            }
        }
    }
    const int fd = bound(0, &port);
    if (fd >= 0) ::close(fd);
    return port;
}

}  // namespace Mirn::TestUtil
