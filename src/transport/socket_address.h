#pragma once
// A peer's socket address (IPv4 or IPv6) as the socket reported it, comparable and printable.
// The link layer keys senders by it; equality is kind, address and port (for IPv6 also flow
// information and scope id). A plain value; any thread.

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Mirn::Transport {

struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    static SocketAddress fromSockaddr(const sockaddr* address, socklen_t length);
    // "a.b.c.d:port" or "[v6]:port"; empty when the text is neither.
    static std::optional<SocketAddress> parse(std::string_view text);
    static SocketAddress ipv4(uint32_t hostOrderAddress, uint16_t port);

    bool isIpv4() const { return storage.ss_family == AF_INET; }
    bool isIpv6() const { return storage.ss_family == AF_INET6; }
    // The IPv4 address with its four octets in network order from the lowest byte; 0 otherwise.
    uint32_t ipv4NetworkOrder() const;
    uint16_t port() const;
    const sockaddr* sockaddrPtr() const { return reinterpret_cast<const sockaddr*>(&storage); }
    std::string toString() const;

    bool operator==(const SocketAddress& other) const;
};

}  // namespace Mirn::Transport
