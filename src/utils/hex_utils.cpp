#include "utils/hex_utils.h"

#include <cstring>

#include "utils/checked_cast.h"

namespace Mirn {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

uint8_t hex_byte(char high, char low) { return MIRN_CAST(u8, 16 * hex_value(high) + hex_value(low)); }

char hex_digit(int value) { return "0123456789abcdef"[value & 0xF]; }

namespace {

template <typename T>
bool parse_hex(const char* text, T* out) {
    if (text == nullptr) return false;
    if (text[0] == '0' && text[1] == 'x') text += 2;
    constexpr int max_digits = static_cast<int>(sizeof(T) * 2);
    T value = 0;
    int digits = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '-' || *c == ' ') continue;
        if (++digits > max_digits) return false;
        value = static_cast<T>(value << 4) | static_cast<T>(hex_value(*c));
    }
    if (out != nullptr) *out = value;
    return true;
}

}  // namespace

bool parse_hex_u32(const char* text, uint32_t* out) { return parse_hex(text, out); }

bool parse_hex_u64(const char* text, uint64_t* out) { return parse_hex(text, out); }

bool parse_hex_float(const char* text, float* out) {
    uint32_t bits = 0;
    if (!parse_hex_u32(text, &bits)) return false;
    if (out != nullptr) std::memcpy(out, &bits, sizeof bits);
    return true;
}

}  // namespace Mirn
