#pragma once
// The peer-to-peer settings of a link as the set-up uses them: the STUN server text (trimmed),
// the excluded networks parsed from their CIDR texts, and whether loopback and link-local
// addresses may be offered. Those are off by default: they cannot reach a peer on another
// machine, and offering them only tells strangers about the host. Values; any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "p2p/socket_address.h"

namespace Mirn::Config {
struct LinkP2PSettings;
}

namespace Mirn::P2p {

struct IpNetwork {
    bool ipv6 = false;
    std::array<uint8_t, 16> address{};  // 4 or 16 bytes used; bits below the prefix kept as written
    uint8_t prefix = 0;

    // An address of the same family whose first `prefix` bits equal the network's.
    bool contains(const SocketAddress& ip) const;
    bool operator==(const IpNetwork&) const = default;
};

// CIDR text: an address (IPv4 strictly as four decimal parts), optionally "/" and a prefix length
// no larger than the address width or, for IPv4, a dotted netmask with contiguous one bits.
// Nothing is trimmed. Empty with "invalid address: <text>" in `error`.
std::optional<IpNetwork> parse_subnet(std::string_view text, std::string* error = nullptr);

struct SetupSettings {
    std::string stunServer;
    std::vector<IpNetwork> excludedSubnets;
    bool offerLocalAddresses = false;  // loopback and link-local
};

// The link's record to the set-up's settings; empty with the first subnet's error
// ("invalid address: <text>") when a subnet does not parse.
std::optional<SetupSettings> convert_p2p_settings(const Config::LinkP2PSettings& settings, std::string* error = nullptr);

// Trims white space (ASCII and the Unicode spaces) from both ends of UTF-8 text.
std::string trim_unicode_space(std::string_view text);

}  // namespace Mirn::P2p
