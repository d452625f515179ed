#pragma once
// Plug-in arguments as numbers: decimal digits only, optionally after one leading '+', within the
// type. Empty text, a sign alone, '-', spaces, other characters or overflow give nothing.
// Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Mirn::Mcp {

std::optional<uint64_t> parse_unsigned_arg(std::string_view text, uint64_t max);
inline std::optional<uint16_t> parse_u16_arg(std::string_view text) {
    auto v = parse_unsigned_arg(text, 0xFFFF);
    return v ? std::optional<uint16_t>(static_cast<uint16_t>(*v)) : std::nullopt;
}
inline std::optional<uint32_t> parse_u32_arg(std::string_view text) {
    auto v = parse_unsigned_arg(text, 0xFFFFFFFFu);
    return v ? std::optional<uint32_t>(static_cast<uint32_t>(*v)) : std::nullopt;
}

}  // namespace Mirn::Mcp

namespace Mirn::Mcp {

// "mcp_tcp_allow_remote": absent, "false", "0" or "no" keep a port on 127.0.0.1; any other value
// opens it on every IPv4 interface, with a warning that the port is unauthenticated.
bool allow_remote(const std::optional<std::string>& value);

}  // namespace Mirn::Mcp
