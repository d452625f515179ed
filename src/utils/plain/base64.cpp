/*
 * Turns bytes into Base64 text and back by regrouping 8-bit bytes as 6-bit values, three bytes to
 * four characters. Encoding looks characters up in an alphabet; decoding uses the reverse tables,
 * built from the same alphabets at compile time. The strict reader checks the whole text first and
 * then leaves the work to the lenient one.
 */
#include "utils/plain/base64.h"

#include <array>
#include <cstdint>

namespace Mirn {
namespace {

constexpr char kUrlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of each character; -1 for the characters that end the text.
constexpr std::array<int8_t, 256> values_of(const char* alphabet) {
    std::array<int8_t, 256> values{};
    // 0 is the value of 'A', so characters outside the alphabet need a mark of their own.
    values.fill(-1);
    for (int v = 0; v < 64; ++v) values[static_cast<unsigned char>(alphabet[v])] = static_cast<int8_t>(v);
    return values;
}
constexpr std::array<int8_t, 256> kUrlSafeValues = values_of(kUrlSafe);
constexpr std::array<int8_t, 256> kStandardValues = values_of(kStandard);

}  // namespace

std::string base64_encode_bytes(const unsigned char* bytes, size_t n, Base64Alphabet kind) {
    const char* alphabet = kind == Base64Alphabet::UrlSafePadded ? kUrlSafe : kStandard;
    const bool pad = kind != Base64Alphabet::StandardUnpadded;
    std::string text;
    // Rounds up to whole groups (4 bytes reserve 8 characters), which is enough with or without
    // padding.
    text.reserve((n + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        // The bytes 1, 2, 3 split into the values 0, 16, 8, 3 and give "AQID".
        const unsigned b0 = bytes[i], b1 = bytes[i + 1], b2 = bytes[i + 2];
        text += alphabet[b0 >> 2];
        text += alphabet[((b0 & 3) << 4) | (b1 >> 4)];
        text += alphabet[((b1 & 15) << 2) | (b2 >> 6)];
        text += alphabet[b2 & 63];
    }
    if (n - i == 1) {
        // Eight bits fill one character and two bits of the next, the rest being zero: byte 255
        // gives the values 63 and 48, "/w" in the standard alphabet.
        const unsigned b0 = bytes[i];
        text += alphabet[b0 >> 2];
        text += alphabet[(b0 & 3) << 4];
        if (pad) text += "==";
    } else if (n - i == 2) {
        const unsigned b0 = bytes[i], b1 = bytes[i + 1];
        text += alphabet[b0 >> 2];
        text += alphabet[((b0 & 3) << 4) | (b1 >> 4)];
        text += alphabet[(b1 & 15) << 2];
        if (pad) text += '=';
    }
    return text;
}

std::vector<unsigned char> base64_decode_text(const char* text, size_t n, Base64Alphabet kind) {
    const std::array<int8_t, 256>& characterValues =
        kind == Base64Alphabet::UrlSafePadded ? kUrlSafeValues : kStandardValues;
    std::vector<unsigned char> bytes;
    bytes.reserve(n / 4 * 3 + 2);
    unsigned values[4] = {};
    int count = 0;  // characters of the current group
    for (size_t i = 0; i < n; ++i) {
        // char may be signed; the cast keeps bytes from 128 up from becoming negative indexes.
        const int v = characterValues[static_cast<unsigned char>(text[i])];
        // Characters already collected stay in `values`, so "AQI=" stops with three of them and
        // still gives the bytes 1 and 2.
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

std::optional<std::vector<unsigned char>> base64_decode_standard_strict(const char* text, size_t n) {
    // One character left over carries six bits, too few for a byte. An empty text passes and gives
    // an empty vector, not nullopt.
    if (n % 4 == 1) return std::nullopt;
    for (size_t i = 0; i < n; ++i)
        if (kStandardValues[static_cast<unsigned char>(text[i])] < 0) return std::nullopt;
    // The bits of the last character that complete no byte must be zero.
    if (n % 4 != 0) {
        const unsigned last = static_cast<unsigned>(kStandardValues[static_cast<unsigned char>(text[n - 1])]);
        // Two characters hold 12 bits for one byte, leaving 4 spare; three hold 18 for two bytes,
        // leaving 2. "/w" passes, but "/x" is refused, though both would decode to 255.
        if ((n % 4 == 2 && (last & 15) != 0) || (n % 4 == 3 && (last & 3) != 0)) return std::nullopt;
    }
    return base64_decode_text(text, n, Base64Alphabet::StandardUnpadded);
}

}  // namespace Mirn
