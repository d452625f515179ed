#include "utils/base64.h"

#include <array>
#include <cstdint>

namespace Mirn {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The value of each character; -1 for the characters that end the text.
constexpr std::array<int8_t, 256> character_values = [] {
    std::array<int8_t, 256> values{};
    values.fill(-1);
    for (int v = 0; v < 64; ++v) values[static_cast<unsigned char>(alphabet[v])] = static_cast<int8_t>(v);
    return values;
}();

}  // namespace

std::string base64_encode(Slice<const unsigned char> bytes) {
    const uint64_t n = bytes.size();
    std::string text;
    text.reserve((n + 2) / 3 * 4);
    uint64_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const unsigned b0 = bytes.data[i], b1 = bytes.data[i + 1], b2 = bytes.data[i + 2];
        text += alphabet[b0 >> 2];
        text += alphabet[((b0 & 3) << 4) | (b1 >> 4)];
        text += alphabet[((b1 & 15) << 2) | (b2 >> 6)];
        text += alphabet[b2 & 63];
    }
    if (n - i == 1) {
        const unsigned b0 = bytes.data[i];
        text += alphabet[b0 >> 2];
        text += alphabet[(b0 & 3) << 4];
        text += "==";
    } else if (n - i == 2) {
        const unsigned b0 = bytes.data[i], b1 = bytes.data[i + 1];
        text += alphabet[b0 >> 2];
        text += alphabet[((b0 & 3) << 4) | (b1 >> 4)];
        text += alphabet[(b1 & 15) << 2];
        text += '=';
    }
    return text;
}

std::vector<unsigned char> base64_decode(Slice<const char> text) {
    const uint64_t n = text.size();
    std::vector<unsigned char> bytes;
    bytes.reserve(n / 4 * 3 + 2);
    unsigned values[4] = {};
    int count = 0;  // characters of the current group
    for (uint64_t i = 0; i < n; ++i) {
        const int v = character_values[static_cast<unsigned char>(text.data[i])];
        if (v < 0) break;
        values[count++] = static_cast<unsigned>(v);
        if (count == 4) {
            bytes.push_back(static_cast<unsigned char>((values[0] << 2) | (values[1] >> 4)));
            bytes.push_back(static_cast<unsigned char>(((values[1] & 15) << 4) | (values[2] >> 2)));
            bytes.push_back(static_cast<unsigned char>(((values[2] & 3) << 6) | values[3]));
            count = 0;
        }
    }
    // A last group of 2 or 3 characters: the missing ones count as 0 and the bits that do not
    // complete a byte are dropped.
    if (count >= 2) bytes.push_back(static_cast<unsigned char>((values[0] << 2) | (values[1] >> 4)));
    if (count == 3) bytes.push_back(static_cast<unsigned char>(((values[1] & 15) << 4) | (values[2] >> 2)));
    return bytes;
}

}  // namespace Mirn
