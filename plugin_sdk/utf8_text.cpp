/*
 * Decodes one sequence at a time, lead byte then continuation bytes, and stops at the first
 * malformed one; empty text is valid.
 */
#include "plugin_sdk/utf8_text.h"

#include <cstdint>

namespace Mirn::Sdk {

bool valid_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t n = 0;
        uint32_t cp = 0;
        if ((c >> 5) == 0x6) n = 1, cp = c & 0x1F;
        else if ((c >> 4) == 0xE) n = 2, cp = c & 0x0F;
        else if ((c >> 3) == 0x1E) n = 3, cp = c & 0x07;
        else return false;
        if (i + n >= s.size()) return false;
        for (size_t k = 1; k <= n; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        // Smallest code point allowed for n continuation bytes: C0 80 decodes to 0, below 0x80, so
        // this overlong form is refused.
        const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

}  // namespace Mirn::Sdk
