#pragma once
// A socket address as the system resolver gives it (IPv4, or IPv6 with its flow information and
// scope), its text form and the bind address of a connection attempt. Any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "plugins/halvo/halvo_shared/shapes.h"

struct sockaddr;

namespace Mirn::halvo_client {

struct Endpoint {
    bool v6 = false;
    std::array<uint8_t, 16> ip{};  // the first 4 for IPv4
    uint16_t port = 0;
    uint32_t flowInfo = 0;  // IPv6 only
    uint32_t scopeId = 0;   // IPv6 only

    // Same family, address and port, and for IPv6 the same flow information and scope.
    bool operator==(const Endpoint&) const = default;
    // a.b.c.d:port, or [v6]:port with "%scope" after the address when it has one.
    std::string text() const;
    // Without flow information and scope, as the service's messages carry addresses.
    halvo_shared::SocketAddress socketAddress() const;
};

// From a sockaddr_in or sockaddr_in6; nothing for other families.
std::optional<Endpoint> endpoint_from(const sockaddr* address);

// a.b.c.d or the RFC 5952 form of an IPv6 address.
std::string ip_address_text(const halvo_shared::IpAddress& address);
// An IPv4 dotted quad or an IPv6 address (no brackets, no port); nothing otherwise.
std::optional<halvo_shared::IpAddress> parse_ip_address(std::string_view text);
halvo_shared::IpAddress ipv4_any();

}  // namespace Mirn::halvo_client
