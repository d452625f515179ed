#pragma once
// A socket address (IPv4, or IPv6 with flow information and scope id) as the peer-to-peer set-up
// writes it on the wire and compares it: the text form is "a.b.c.d:port" or "[v6]:port" with the
// IPv6 address compressed after RFC 5952 and a non-zero scope id after '%' inside the brackets;
// parsing accepts exactly that form (IPv4 strictly as four decimal parts without leading zeros).
// The order is the standard one: every IPv4 address before every IPv6 address, IPv4 by address
// then port, IPv6 by address, port, flow information and scope id. The one socket address of the
// link layer too (transport/socket_address.h names it there). A plain value; any thread.

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "utils/plain/ipv6_text.h"

namespace Mirn::P2p {

struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    static SocketAddress fromSockaddr(const sockaddr* address, socklen_t length);
    static std::optional<SocketAddress> parse(std::string_view text);
    static SocketAddress ipv4(const std::array<uint8_t, 4>& octets, uint16_t port);
    static SocketAddress ipv4(uint32_t hostOrderAddress, uint16_t port);
    static SocketAddress ipv6(const std::array<uint8_t, 16>& bytes, uint16_t port, uint32_t flowInfo = 0,
                              uint32_t scopeId = 0);

    bool isIpv4() const { return storage.ss_family == AF_INET; }
    bool isIpv6() const { return storage.ss_family == AF_INET6; }
    uint16_t port() const;
    // The IPv4 address with its four octets in network order from the lowest byte; 0 otherwise.
    uint32_t ipv4NetworkOrder() const;
    void setPort(uint16_t port);
    // The address bytes (4 or 16), in network order; empty for an unset address.
    std::string_view ipBytes() const;
    bool isUnspecifiedIp() const;  // 0.0.0.0 or ::
    uint32_t scopeId() const;
    const sockaddr* sockaddrPtr() const { return reinterpret_cast<const sockaddr*>(&storage); }
    std::string toString() const;

    bool operator==(const SocketAddress& other) const { return (*this <=> other) == 0; }
    std::strong_ordering operator<=>(const SocketAddress& other) const;
};

// Exactly four decimal parts of 1 to 3 digits without a leading zero, each at most 255.
std::optional<std::array<uint8_t, 4>> parse_ipv4_text(std::string_view text);
// The standard IPv6 text forms (no brackets, no scope).
std::optional<std::array<uint8_t, 16>> parse_ipv6_text(std::string_view text);

}  // namespace Mirn::P2p
