#pragma once
// A bare UDP socket on 127.0.0.1 for the link tests: an independent peer that sends and
// receives raw datagrams, so the tests see the bytes on the wire rather than our own reading.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "transport/socket_address.h"

namespace Mirn::Transport::TestSupport {

class RawUdp {
public:
    // `host` (host order): another loopback address (127.0.0.2, ...) is another machine's sender.
    explicit RawUdp(uint16_t port = 0, uint32_t host = 0x7F000001) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const SocketAddress bind = SocketAddress::ipv4(host, port);
        bound_ = ::bind(fd_, bind.sockaddrPtr(), bind.length) == 0;
    }
    ~RawUdp() { close(fd_); }
    RawUdp(const RawUdp&) = delete;
    RawUdp& operator=(const RawUdp&) = delete;

    bool bound() const { return bound_; }
    uint16_t port() const { return address().port(); }
    SocketAddress address() const {
        sockaddr_storage storage{};
        socklen_t length = sizeof storage;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &length);
        return SocketAddress::fromSockaddr(reinterpret_cast<sockaddr*>(&storage), length);
    }
    void send(const SocketAddress& to, const std::vector<uint8_t>& bytes) const {
        sendto(fd_, bytes.data(), bytes.size(), 0, to.sockaddrPtr(), to.length);
    }
    std::optional<std::pair<std::vector<uint8_t>, SocketAddress>> receive(int timeoutMs) const {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
        std::vector<uint8_t> buffer(2048);
        sockaddr_storage from{};
        socklen_t length = sizeof from;
        const ssize_t n = recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 0) return std::nullopt;
        buffer.resize(static_cast<size_t>(n));
        return std::make_pair(buffer, SocketAddress::fromSockaddr(reinterpret_cast<sockaddr*>(&from), length));
    }

    // A port that was free a moment ago.
    static uint16_t freePort() { return RawUdp().port(); }

private:
    int fd_ = -1;
    bool bound_ = false;
};

}  // namespace Mirn::Transport::TestSupport
