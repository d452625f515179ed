#pragma once
// Dotted-decimal IPv4 addresses typed by users or read from settings. Addresses stay in
// network byte order, exactly as the socket functions take them; ports are in host order.
// No state; any thread.

#include <cstdint>
#include <optional>
#include <string>

struct sockaddr_in;

namespace Mirn {

struct Ipv4Endpoint {
    uint32_t address = 0;  // network byte order
    uint16_t port = 0;     // host order
};

// Exactly four parts separated by '.', each one to three ASCII digits worth at most 255.
// Nothing is trimmed: blanks, signs, empty parts and "0x" prefixes are refused.
bool is_ipv4_address(const char* text);

// The address of an accepted text ("1.2.3.4" is the bytes 1, 2, 3, 4 in memory order).
std::optional<uint32_t> parse_ipv4(const char* text);
// The address of an accepted text with port 0.
std::optional<Ipv4Endpoint> parse_ipv4_endpoint(const char* text);

// Dotted text of the address; the endpoint form writes its address only (callers add ":port").
std::string ipv4_to_string(uint32_t address);
std::string ipv4_to_string(const Ipv4Endpoint& endpoint);

// The port of a socket address, in host order.
int32_t socket_port(const sockaddr_in& socket_address);

}  // namespace Mirn
