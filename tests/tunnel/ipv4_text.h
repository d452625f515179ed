#pragma once
// An IPv4 address from its dotted text, in network byte order as the tunnel keeps it.

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>

namespace Mirn::Tunnel::Test {

inline uint32_t ip(const char* text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

}  // namespace Mirn::Tunnel::Test
