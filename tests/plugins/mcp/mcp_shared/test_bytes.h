#pragma once
// Expected wire bytes written as a mix of byte values and ASCII texts: cat({0xA1, 0x61, "a", 0x01}).

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <variant>
#include <vector>

namespace Mirn::TestUtil {

using Bytes = std::vector<uint8_t>;

inline Bytes cat(std::initializer_list<std::variant<int, std::string_view>> parts) {
    Bytes out;
    for (const auto& p : parts) {
        if (std::holds_alternative<int>(p)) {
            out.push_back(static_cast<uint8_t>(std::get<int>(p)));
        } else {
            for (char c : std::get<std::string_view>(p)) out.push_back(static_cast<uint8_t>(c));
        }
    }
    return out;
}

}  // namespace Mirn::TestUtil
