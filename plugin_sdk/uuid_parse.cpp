#include "plugin_sdk/uuid_parse.h"

namespace Mirn::Sdk {
namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::array<uint8_t, 16>> parse_uuid(std::string_view text, std::string* error) {
    static constexpr size_t kGroups[] = {8, 4, 4, 4, 12};
    auto fail = [&](std::string why) -> std::optional<std::array<uint8_t, 16>> {
        if (error != nullptr) *error = std::move(why);
        return std::nullopt;
    };
    std::array<uint8_t, 16> out{};
    size_t byte = 0;
    size_t at = 0;
    for (size_t group = 0; group < 5; ++group) {
        if (group > 0) {
            if (at == text.size()) return fail("Missing part " + std::to_string(group + 1) + " of Uuid");
            if (text[at] != '-') return fail("Invalid Uuid Format!");
            ++at;
        }
        if (at == text.size()) return fail("Missing part " + std::to_string(group + 1) + " of Uuid");
        size_t end = text.find('-', at);
        if (end == std::string_view::npos) end = text.size();
        if (end - at != kGroups[group]) return fail("Invalid Uuid Format!");
        for (size_t i = at; i < end; i += 2) {
            const int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
            if (hi < 0 || lo < 0) return fail("Invalid Uuid Format!");
            out[byte++] = static_cast<uint8_t>(hi << 4 | lo);
        }
        at = end;
    }
    if (at != text.size()) return fail("Invalid Uuid Format!");
    return out;
}

}  // namespace Mirn::Sdk
