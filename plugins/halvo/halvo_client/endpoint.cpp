#include "plugins/halvo/halvo_client/endpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "plugins/halvo/halvo_shared/texts.h"

namespace Mirn::halvo_client {

std::string Endpoint::text() const {
    if (!v6) return halvo_shared::ip_text(false, ip) + ":" + std::to_string(port);
    std::string address = halvo_shared::ip_text(true, ip);
    if (scopeId != 0) address += "%" + std::to_string(scopeId);
    return "[" + address + "]:" + std::to_string(port);
}

halvo_shared::SocketAddress Endpoint::socketAddress() const {
    halvo_shared::SocketAddress address;
    address.v6 = v6;
    address.ip = ip;
    address.port = port;
    return address;
}

std::optional<Endpoint> endpoint_from(const sockaddr* address) {
    if (address == nullptr) return std::nullopt;
    Endpoint e;
    if (address->sa_family == AF_INET) {
        sockaddr_in in{};
        std::memcpy(&in, address, sizeof in);
        std::memcpy(e.ip.data(), &in.sin_addr, 4);
        e.port = ntohs(in.sin_port);
        return e;
    }
    if (address->sa_family == AF_INET6) {
        sockaddr_in6 in6{};
        std::memcpy(&in6, address, sizeof in6);
        e.v6 = true;
        std::memcpy(e.ip.data(), &in6.sin6_addr, 16);
        e.port = ntohs(in6.sin6_port);
        e.flowInfo = ntohl(in6.sin6_flowinfo);
        e.scopeId = in6.sin6_scope_id;
        return e;
    }
    return std::nullopt;
}

std::string ip_address_text(const halvo_shared::IpAddress& address) { return halvo_shared::ip_text(address.v6, address.ip); }

std::optional<halvo_shared::IpAddress> parse_ip_address(std::string_view text) {
    const std::string z(text);
    halvo_shared::IpAddress address;
    if (inet_pton(AF_INET, z.c_str(), address.ip.data()) == 1) return address;
    address.v6 = true;
    if (inet_pton(AF_INET6, z.c_str(), address.ip.data()) == 1) return address;
    return std::nullopt;
}

halvo_shared::IpAddress ipv4_any() { return halvo_shared::IpAddress{}; }

}  // namespace Mirn::halvo_client
