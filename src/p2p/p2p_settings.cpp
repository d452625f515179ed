#include "p2p/p2p_settings.h"

#include <cstring>

#include "generated_settings/network_manager_settings.h"

namespace Mirn::P2p {
namespace {

std::optional<uint32_t> parse_prefix(std::string_view text, uint32_t max) {
    if (text.empty() || text.size() > 3) return std::nullopt;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value > max) return std::nullopt;
    return value;
}

// A dotted IPv4 netmask whose one bits are contiguous from the top: its prefix length.
std::optional<uint32_t> netmask_prefix(std::string_view text) {
    const auto mask = parse_ipv4_text(text);
    if (!mask) return std::nullopt;
    const uint32_t bits = static_cast<uint32_t>((*mask)[0]) << 24 | static_cast<uint32_t>((*mask)[1]) << 16 |
                          static_cast<uint32_t>((*mask)[2]) << 8 | (*mask)[3];
    const uint32_t ones = static_cast<uint32_t>(__builtin_popcount(bits));
    const uint32_t expected = ones == 0 ? 0 : ~uint32_t{0} << (32 - ones);
    if (bits != expected) return std::nullopt;
    return ones;
}

// The length in bytes of the UTF-8 white-space character at the start of `text`, or 0.
size_t space_length(std::string_view text) {
    if (text.empty()) return 0;
    const auto b = static_cast<uint8_t>(text[0]);
    if (b == ' ' || (b >= 0x09 && b <= 0x0D)) return 1;
    static const char* const kWide[] = {"\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9",
                                        "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
    for (const char* w : kWide) {
        if (text.starts_with(w)) return std::strlen(w);
    }
    // U+2000 to U+200A.
    if (text.size() >= 3 && b == 0xE2 && static_cast<uint8_t>(text[1]) == 0x80 && static_cast<uint8_t>(text[2]) >= 0x80 &&
        static_cast<uint8_t>(text[2]) <= 0x8A) {
        return 3;
    }
    return 0;
}

}  // namespace

bool IpNetwork::contains(const SocketAddress& ip) const {
    if (ip.isIpv6() != ipv6 || (!ip.isIpv4() && !ip.isIpv6())) return false;
    const std::string_view bytes = ip.ipBytes();
    uint32_t left = prefix;
    for (size_t i = 0; i < bytes.size() && left > 0; ++i) {
        const uint32_t take = left >= 8 ? 8 : left;
        const auto mask = static_cast<uint8_t>(0xFF00 >> take);
        if ((static_cast<uint8_t>(bytes[i]) & mask) != (address[i] & mask)) return false;
        left -= take;
    }
    return true;
}

std::optional<IpNetwork> parse_subnet(std::string_view text, std::string* error) {
    const size_t slash = text.find('/');
    const std::string_view host = text.substr(0, slash);
    const std::optional<std::string_view> suffix =
        slash == std::string_view::npos ? std::nullopt : std::optional(text.substr(slash + 1));
    IpNetwork network;
    if (const auto v4 = parse_ipv4_text(host)) {
        std::memcpy(network.address.data(), v4->data(), 4);
        std::optional<uint32_t> prefix = 32;
        if (suffix) prefix = suffix->find('.') != std::string_view::npos ? netmask_prefix(*suffix) : parse_prefix(*suffix, 32);
        if (prefix) {
            network.prefix = static_cast<uint8_t>(*prefix);
            return network;
        }
    } else if (const auto v6 = parse_ipv6_text(host)) {
        network.ipv6 = true;
        network.address = *v6;
        const std::optional<uint32_t> prefix = suffix ? parse_prefix(*suffix, 128) : std::optional<uint32_t>(128);
        if (prefix) {
            network.prefix = static_cast<uint8_t>(*prefix);
            return network;
        }
    }
    if (error) *error = "invalid address: " + std::string(text);
    return std::nullopt;
}

std::string trim_unicode_space(std::string_view text) {
    while (size_t n = space_length(text)) text.remove_prefix(n);
    // From the end: try each possible start of a white-space character.
    for (bool trimmed = true; trimmed && !text.empty();) {
        trimmed = false;
        for (size_t back = 1; back <= 3 && back <= text.size(); ++back) {
            const std::string_view tail = text.substr(text.size() - back);
            if (space_length(tail) == back) {
                text.remove_suffix(back);
                trimmed = true;
                break;
            }
        }
    }
    return std::string(text);
}

std::optional<SetupSettings> convert_p2p_settings(const Config::LinkP2PSettings& settings, std::string* error) {
    SetupSettings out;
    out.stunServer = trim_unicode_space(settings.stun_server);
    out.offerLocalAddresses = settings.offer_local_addresses;
    for (const std::string& text : settings.excluded_subnets) {
        auto network = parse_subnet(text, error);
        if (!network) return std::nullopt;
        out.excludedSubnets.push_back(*network);
    }
    return out;
}

}  // namespace Mirn::P2p
