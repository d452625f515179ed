#include "mirn_rs_utils/utf8.h"

namespace mirn_rs_utils {

std::string utf8_lossy(std::string_view bytes) {
    static constexpr char replacement[] = "\xEF\xBF\xBD";
    std::string text;
    text.reserve(bytes.size());
    size_t i = 0;
    const size_t n = bytes.size();
    auto byte = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    while (i < n) {
        unsigned char b = byte(i);
        if (b < 0x80) {
            text += static_cast<char>(b);
            ++i;
            continue;
        }
        // Lead byte: length and the allowed range of the first continuation byte (this rules
        // out overlong forms, surrogates and code points above U+10FFFF).
        size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) length = 2;
        else if (b == 0xE0) length = 3, low = 0xA0;
        else if (b >= 0xE1 && b <= 0xEC) length = 3;
        else if (b == 0xED) length = 3, high = 0x9F;
        else if (b >= 0xEE && b <= 0xEF) length = 3;
        else if (b == 0xF0) length = 4, low = 0x90;
        else if (b >= 0xF1 && b <= 0xF3) length = 4;
        else if (b == 0xF4) length = 4, high = 0x8F;
        size_t valid = length == 0 ? 0 : 1;  // bytes of the sequence that are well formed so far
        while (valid > 0 && valid < length && i + valid < n) {
            unsigned char c = byte(i + valid);
            unsigned char lo = valid == 1 ? low : 0x80, hi = valid == 1 ? high : 0xBF;
            if (c < lo || c > hi) break;
            ++valid;
        }
        if (length != 0 && valid == length) {
            text.append(bytes.substr(i, length));
            i += length;
        } else {
            text += replacement;
            i += valid == 0 ? 1 : valid;
        }
    }
    return text;
}

}  // namespace mirn_rs_utils
