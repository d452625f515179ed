#pragma once
// A UUID text (36 characters: hexadecimal groups of 8, 4, 4, 4 and 12 joined by "-") as its 16
// bytes in text order, for the identifiers plug-ins pass between each other as text. Pure; any
// thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Mirn::Sdk {

// Nothing with *error "Invalid Uuid Format!", or "Missing part <n> of Uuid" (1 to 5) when the
// text ends before group n.
std::optional<std::array<uint8_t, 16>> parse_uuid(std::string_view text, std::string* error);

}  // namespace Mirn::Sdk
