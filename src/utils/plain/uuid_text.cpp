/*
 * Both directions work on plain bytes without allocating: the writer looks up each nibble in a
 * digit table, and the reader gathers nibbles in a local array that it copies out once the whole
 * text has passed.
 */
#include "utils/plain/uuid_text.h"

#include <cstring>

namespace Mirn {
namespace {

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void uuid_text_write(const uint8_t bytes[16], char out[kUuidTextLength + 1]) {
    static constexpr char digits[] = "0123456789abcdef";
    char* p = out;
    for (int i = 0; i < 16; ++i) {
        *p++ = digits[bytes[i] >> 4];
        *p++ = digits[bytes[i] & 15];
        if (i == 3 || i == 5 || i == 7 || i == 9) *p++ = '-';
    }
    *p = '\0';
}

bool uuid_text_read(std::string_view text, uint8_t out[16]) {
    if (text.data() == nullptr) return false;
    uint8_t bytes[16] = {};
    int count = 0;  // digits read
    for (char c : text) {
        if (c == '-') continue;
        const int v = digit_value(c);
        // The count test precedes the store, so a 33rd digit never writes past bytes[15].
        if (v < 0 || count == 32) return false;
        // The first digit of a pair fills the high nibble: "a7" stores 0xA0, then ORs in 7.
        bytes[count / 2] = static_cast<uint8_t>(bytes[count / 2] | (count % 2 == 0 ? v << 4 : v));
        ++count;
    }
    if (count != 32) return false;
    if (out != nullptr) std::memcpy(out, bytes, sizeof bytes);
    return true;
}

}  // namespace Mirn
