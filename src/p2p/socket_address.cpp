#include "p2p/socket_address.h"

#include <arpa/inet.h>

#include <cstring>

namespace Mirn::P2p {
namespace {

const sockaddr_in& as4(const sockaddr_storage& s) { return reinterpret_cast<const sockaddr_in&>(s); }
const sockaddr_in6& as6(const sockaddr_storage& s) { return reinterpret_cast<const sockaddr_in6&>(s); }

// Decimal digits only (no sign, no blank), value at most `max`.
std::optional<uint64_t> parse_decimal(std::string_view text, uint64_t max) {
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > max) return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<std::array<uint8_t, 4>> parse_ipv4_text(std::string_view text) {
    std::array<uint8_t, 4> out{};
    for (int part = 0; part < 4; ++part) {
        const size_t dot = part < 3 ? text.find('.') : text.size();
        if (dot == std::string_view::npos) return std::nullopt;
        const std::string_view digits = text.substr(0, dot);
        if (digits.size() > 3 || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
        const auto value = parse_decimal(digits, 255);
        if (!value) return std::nullopt;
        out[part] = static_cast<uint8_t>(*value);
        text.remove_prefix(part < 3 ? dot + 1 : dot);
    }
    return out;
}

std::optional<std::array<uint8_t, 16>> parse_ipv6_text(std::string_view text) {
    std::array<uint8_t, 16> bytes{};
    if (text.empty() || text.size() > 45 || inet_pton(AF_INET6, std::string(text).c_str(), bytes.data()) != 1) {
        return std::nullopt;
    }
    return bytes;
}

SocketAddress SocketAddress::fromSockaddr(const sockaddr* address, socklen_t length) {
    SocketAddress out;
    if (!address || length > sizeof out.storage) return out;
    std::memcpy(&out.storage, address, length);
    out.length = length;
    return out;
}

SocketAddress SocketAddress::ipv4(const std::array<uint8_t, 4>& octets, uint16_t port) {
    SocketAddress out;
    auto& in = reinterpret_cast<sockaddr_in&>(out.storage);
    in.sin_family = AF_INET;
    std::memcpy(&in.sin_addr, octets.data(), 4);
    in.sin_port = htons(port);
    out.length = sizeof(sockaddr_in);
    return out;
}

SocketAddress SocketAddress::ipv4(uint32_t hostOrderAddress, uint16_t port) {
    const uint32_t address = htonl(hostOrderAddress);
    std::array<uint8_t, 4> octets{};
    std::memcpy(octets.data(), &address, 4);
    return ipv4(octets, port);
}

SocketAddress SocketAddress::ipv6(const std::array<uint8_t, 16>& bytes, uint16_t port, uint32_t flowInfo,
                                  uint32_t scopeId) {
    SocketAddress out;
    auto& in = reinterpret_cast<sockaddr_in6&>(out.storage);
    in.sin6_family = AF_INET6;
    std::memcpy(&in.sin6_addr, bytes.data(), 16);
    in.sin6_port = htons(port);
    in.sin6_flowinfo = htonl(flowInfo);
    in.sin6_scope_id = scopeId;
    out.length = sizeof(sockaddr_in6);
    return out;
}

std::optional<SocketAddress> SocketAddress::parse(std::string_view text) {
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return std::nullopt;
        std::string_view host = text.substr(1, close - 1);
        const auto port = parse_decimal(text.substr(close + 2), 65535);
        if (!port) return std::nullopt;
        uint32_t scope = 0;
        if (const size_t percent = host.find('%'); percent != std::string_view::npos) {
            const auto value = parse_decimal(host.substr(percent + 1), 0xFFFFFFFFu);
            if (!value) return std::nullopt;
            scope = static_cast<uint32_t>(*value);
            host = host.substr(0, percent);
        }
        const auto bytes = parse_ipv6_text(host);
        if (!bytes) return std::nullopt;
        return ipv6(*bytes, static_cast<uint16_t>(*port), 0, scope);
    }
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto octets = parse_ipv4_text(text.substr(0, colon));
    const auto port = parse_decimal(text.substr(colon + 1), 65535);
    if (!octets || !port) return std::nullopt;
    return ipv4(*octets, static_cast<uint16_t>(*port));
}

uint16_t SocketAddress::port() const {
    if (isIpv4()) return ntohs(as4(storage).sin_port);
    if (isIpv6()) return ntohs(as6(storage).sin6_port);
    return 0;
}

uint32_t SocketAddress::ipv4NetworkOrder() const { return isIpv4() ? as4(storage).sin_addr.s_addr : 0; }

void SocketAddress::setPort(uint16_t port) {
    if (isIpv4()) reinterpret_cast<sockaddr_in&>(storage).sin_port = htons(port);
    if (isIpv6()) reinterpret_cast<sockaddr_in6&>(storage).sin6_port = htons(port);
}

std::string_view SocketAddress::ipBytes() const {
    if (isIpv4()) return {reinterpret_cast<const char*>(&as4(storage).sin_addr), 4};
    if (isIpv6()) return {reinterpret_cast<const char*>(&as6(storage).sin6_addr), 16};
    return {};
}

bool SocketAddress::isUnspecifiedIp() const {
    const std::string_view bytes = ipBytes();
    if (bytes.empty()) return false;
    for (char b : bytes) {
        if (b != 0) return false;
    }
    return true;
}

uint32_t SocketAddress::scopeId() const { return isIpv6() ? as6(storage).sin6_scope_id : 0; }

std::string SocketAddress::toString() const {
    if (isIpv4()) {
        const auto* b = reinterpret_cast<const uint8_t*>(&as4(storage).sin_addr);
        return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
               std::to_string(b[3]) + ":" + std::to_string(port());
    }
    if (isIpv6()) {
        std::array<uint8_t, 16> bytes{};
        std::memcpy(bytes.data(), &as6(storage).sin6_addr, 16);
        std::string host = ipv6_text(bytes);
        if (scopeId() != 0) host += "%" + std::to_string(scopeId());
        return "[" + host + "]:" + std::to_string(port());
    }
    return "(none)";
}

std::strong_ordering SocketAddress::operator<=>(const SocketAddress& other) const {
    // Unset < IPv4 < IPv6.
    auto rank = [](const SocketAddress& a) { return a.isIpv4() ? 1 : a.isIpv6() ? 2 : 0; };
    if (auto c = rank(*this) <=> rank(other); c != 0) return c;
    if (rank(*this) == 0) return std::strong_ordering::equal;
    if (auto c = std::memcmp(ipBytes().data(), other.ipBytes().data(), ipBytes().size()) <=> 0; c != 0) return c;
    if (auto c = port() <=> other.port(); c != 0) return c;
    if (isIpv6()) {
        if (auto c = ntohl(as6(storage).sin6_flowinfo) <=> ntohl(as6(other.storage).sin6_flowinfo); c != 0) return c;
        return scopeId() <=> other.scopeId();
    }
    return std::strong_ordering::equal;
}

}  // namespace Mirn::P2p
