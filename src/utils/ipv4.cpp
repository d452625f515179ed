/*
 * Turns dotted-decimal text into a 32-bit address and back. The check and both parsers rest on one
 * strict reader, read_parts, so they accept exactly the same texts. Results are plain values, and
 * a refused text gives false or nullopt.
 */
#include "utils/ipv4.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>

namespace Mirn {
namespace {

// The four parts of a strictly written address, most significant first.
bool read_parts(const char* text, unsigned parts[4]) {
    if (text == nullptr) return false;
    const char* c = text;
    for (int part = 0; part < 4; ++part) {
        // Parts after the first must open with a dot, so "1.2.3" fails here, on its terminator.
        if (part > 0 && *c++ != '.') return false;
        unsigned value = 0;
        int digits = 0;
        while (*c >= '0' && *c <= '9') {
            // Stopping at the fourth digit keeps value at 999 or less, so no text can overflow it;
            // "0001" is refused.
            if (++digits > 3) return false;
            value = value * 10 + static_cast<unsigned>(*c++ - '0');
        }
        if (digits == 0 || value > 255) return false;
        parts[part] = value;
    }
    return *c == '\0';
}

}  // namespace

bool is_ipv4_address(const char* text) {
    unsigned parts[4];
    return read_parts(text, parts);
}

std::optional<uint32_t> parse_ipv4(const char* text) {
    unsigned parts[4];
    if (!read_parts(text, parts)) return std::nullopt;
    const uint8_t bytes[4] = {static_cast<uint8_t>(parts[0]), static_cast<uint8_t>(parts[1]),
                              static_cast<uint8_t>(parts[2]), static_cast<uint8_t>(parts[3])};
    uint32_t address;
    std::memcpy(&address, bytes, sizeof address);
    return address;
}

std::optional<Ipv4Endpoint> parse_ipv4_endpoint(const char* text) {
    std::optional<uint32_t> address = parse_ipv4(text);
    if (!address) return std::nullopt;
    return Ipv4Endpoint{*address, 0};
}

std::string ipv4_to_string(uint32_t address) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr in{};
    in.s_addr = address;
    inet_ntop(AF_INET, &in, text, sizeof text);  // cannot fail for AF_INET with this buffer
    return text;
}

std::string ipv4_to_string(const Ipv4Endpoint& endpoint) { return ipv4_to_string(endpoint.address); }

int32_t socket_port(const sockaddr_in& socket_address) { return ntohs(socket_address.sin_port); }

}  // namespace Mirn
