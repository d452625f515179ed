/*
 * Converts between text, raw sockaddr bytes and one value that holds an IPv4 or IPv6 address.
 * Address and port stay in network byte order inside the storage and are converted at the edges,
 * and the length is set together with the family because socket calls need both. A value of
 * neither family has port 0 and prints as "(none)".
 */
#include "transport/socket_address.h"

#include <arpa/inet.h>

#include <cstring>

namespace Mirn::Transport {

SocketAddress SocketAddress::fromSockaddr(const sockaddr* address, socklen_t length) {
    SocketAddress out;
    // A longer address would overrun the storage, so it gives a default value instead of a cut
    // one.
    if (!address || length > sizeof out.storage) return out;
    std::memcpy(&out.storage, address, length);
    out.length = length;
    return out;
}

SocketAddress SocketAddress::ipv4(uint32_t hostOrderAddress, uint16_t port) {
    SocketAddress out;
    auto* in = reinterpret_cast<sockaddr_in*>(&out.storage);
    in->sin_family = AF_INET;
    in->sin_addr.s_addr = htonl(hostOrderAddress);
    in->sin_port = htons(port);
    out.length = sizeof(sockaddr_in);
    return out;
}

// Takes numeric addresses only, with no name lookup, and the port is mandatory.
std::optional<SocketAddress> SocketAddress::parse(std::string_view text) {
    std::string host;
    std::string portText;
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        // For "[::1]:80" the bracket closes at index 4, so the host is the 3 characters from index
        // 1 and the port starts at index 6. "[::1]" alone is refused.
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return std::nullopt;
        host = std::string(text.substr(1, close - 1));
        portText = std::string(text.substr(close + 2));
    } else {
        const size_t colon = text.rfind(':');
        if (colon == std::string_view::npos) return std::nullopt;
        host = std::string(text.substr(0, colon));
        portText = std::string(text.substr(colon + 1));
    }
    // Five digits reach at most 99999, so the sum below cannot overflow before the range check
    // refuses 65536 and up.
    if (portText.empty() || portText.size() > 5) return std::nullopt;
    uint32_t port = 0;
    for (char c : portText) {
        if (c < '0' || c > '9') return std::nullopt;
        port = port * 10 + static_cast<uint32_t>(c - '0');
    }
    if (port > 65535) return std::nullopt;
    SocketAddress out;
    // Both views lie over the same storage; the family is written only once inet_pton has accepted
    // the host.
    auto* in4 = reinterpret_cast<sockaddr_in*>(&out.storage);
    if (inet_pton(AF_INET, host.c_str(), &in4->sin_addr) == 1) {
        in4->sin_family = AF_INET;
        in4->sin_port = htons(static_cast<uint16_t>(port));
        out.length = sizeof(sockaddr_in);
        return out;
    }
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&out.storage);
    if (inet_pton(AF_INET6, host.c_str(), &in6->sin6_addr) == 1) {
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(static_cast<uint16_t>(port));
        out.length = sizeof(sockaddr_in6);
        return out;
    }
    return std::nullopt;
}

uint32_t SocketAddress::ipv4NetworkOrder() const {
    if (!isIpv4()) return 0;
    return reinterpret_cast<const sockaddr_in*>(&storage)->sin_addr.s_addr;
}

uint16_t SocketAddress::port() const {
    if (isIpv4()) return ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
    if (isIpv6()) return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port);
    return 0;
}

std::string SocketAddress::toString() const {
    char host[INET6_ADDRSTRLEN] = {};
    if (isIpv4()) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&storage)->sin_addr, host, sizeof host);
        return std::string(host) + ":" + std::to_string(port());
    }
    if (isIpv6()) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_addr, host, sizeof host);
        // The brackets keep the port apart from the address's own colons and let parse read the
        // text back.
        return "[" + std::string(host) + "]:" + std::to_string(port());
    }
    return "(none)";
}

bool SocketAddress::operator==(const SocketAddress& other) const {
    if (storage.ss_family != other.storage.ss_family) return false;
    if (isIpv4()) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&storage);
        const auto* b = reinterpret_cast<const sockaddr_in*>(&other.storage);
        return a->sin_addr.s_addr == b->sin_addr.s_addr && a->sin_port == b->sin_port;
    }
    if (isIpv6()) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&storage);
        const auto* b = reinterpret_cast<const sockaddr_in6*>(&other.storage);
        // Stricter than SenderAllowList::allows, which ignores flow info and scope id.
        return std::memcmp(&a->sin6_addr, &b->sin6_addr, sizeof a->sin6_addr) == 0 && a->sin6_port == b->sin6_port &&
               a->sin6_flowinfo == b->sin6_flowinfo && a->sin6_scope_id == b->sin6_scope_id;
    }
    return length == other.length;
}

}  // namespace Mirn::Transport
