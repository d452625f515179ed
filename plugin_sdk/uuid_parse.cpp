/*
 * Walks the group lengths and dashes first, so that a text cut short gets an error naming the
 * part, then leaves the digits to uuid_text_read.
 */
#include "plugin_sdk/uuid_parse.h"

#include "utils/plain/uuid_text.h"

namespace Mirn::Sdk {

std::optional<std::array<uint8_t, 16>> parse_uuid(std::string_view text, std::string* error) {
    static constexpr size_t kGroups[] = {8, 4, 4, 4, 12};
    auto fail = [&](std::string why) -> std::optional<std::array<uint8_t, 16>> {
        if (error != nullptr) *error = std::move(why);
        return std::nullopt;
    };
    std::array<uint8_t, 16> out{};
    size_t at = 0;
    for (size_t group = 0; group < 5; ++group) {
        if (group > 0) {
            if (at == text.size()) return fail("Missing part " + std::to_string(group + 1) + " of Uuid");
            if (text[at] != '-') return fail("Invalid Uuid Format!");
            ++at;
        }
        // Reached when the text stops after a dash: "01234567-" reports part 2, while "0123-"
        // already failed on the first group's length.
        if (at == text.size()) return fail("Missing part " + std::to_string(group + 1) + " of Uuid");
        size_t end = text.find('-', at);
        if (end == std::string_view::npos) end = text.size();
        if (end - at != kGroups[group]) return fail("Invalid Uuid Format!");
        at = end;
    }
    // A sixth group leaves at on its dash, short of the end.
    if (at != text.size() || !uuid_text_read(text, out.data())) return fail("Invalid Uuid Format!");
    return out;
}

}  // namespace Mirn::Sdk
