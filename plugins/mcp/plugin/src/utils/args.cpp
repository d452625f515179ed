/*
 * Turns plug-in argument text into bounded numbers and decides whether a port may be opened to
 * other hosts.
 */
#include "plugins/mcp/plugin/src/utils/args.h"

#include "plugin_sdk/log.h"

namespace Mirn::Mcp {

std::optional<uint64_t> parse_unsigned_arg(std::string_view text, uint64_t max) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        // Checking after each digit keeps the value at or below max before the next
        // multiplication. With max 65535, "65536" reaches 6553, then 65536, and gives nothing.
        if (value > max) return std::nullopt;
    }
    return value;
}

}  // namespace Mirn::Mcp

namespace Mirn::Mcp {

bool allow_remote(const std::optional<std::string>& value) {
    if (!value || *value == "false" || *value == "0" || *value == "no") return false;
    MIRN_SDK_WARN("mcp", "mcp_tcp_allow_remote is set: the control pipeline's TCP port accepts unauthenticated "
                         "connections from other hosts");
    return true;
}

}  // namespace Mirn::Mcp
