/*
 * Picks the local address a link binds to, with the IPv4 wildcard as the fallback, and tells
 * whether two bind lists differ.
 */
#include "plugins/halvo/halvo_client/link_binds.h"

#include <algorithm>

namespace Mirn::halvo_client {

halvo_shared::IpAddress usable_bind_address(const std::optional<std::string>& text) {
    if (!text) return ipv4_any();
    const std::optional<halvo_shared::IpAddress> parsed = parse_ip_address(*text);
    if (!parsed) return ipv4_any();
    const halvo_shared::IpAddress& a = *parsed;
    if (!a.v6) {
        const bool unspecified = a.ip[0] == 0 && a.ip[1] == 0 && a.ip[2] == 0 && a.ip[3] == 0;
        return unspecified || a.ip[0] == 127 ? ipv4_any() : a;
    }
    const bool zeroHead = std::all_of(a.ip.begin(), a.ip.begin() + 15, [](uint8_t b) { return b == 0; });
    return zeroHead && (a.ip[15] == 0 || a.ip[15] == 1) ? ipv4_any() : a;
}

bool same_bind_addresses(const std::vector<BindEntry>& a, const std::vector<BindEntry>& b) {
    // The sizes are compared first because std::equal with three iterators would read past the end
    // of a shorter b.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const BindEntry& x, const BindEntry& y) { return x.address == y.address; });
}

}  // namespace Mirn::halvo_client
