/*
 * Reads numbers and flags out of description text into 64-bit integers, doubles and bools. Integer
 * text branches on its prefix: hexadecimal is range-checked and can fail, while everything else
 * goes to the decimal reader, which clamps and gives a value for whatever it is handed. Failing
 * calls leave the output untouched.
 */
#include "modules/genicam/genicam_text.h"

#include <clocale>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>

#include "utils/hex_utils.h"
#include "utils/log.h"

namespace Mirn::genicam {

bool parse_int_text(std::string_view text, std::string_view node, int64_t* out) {
    // The prefix test knows lower-case x alone and no sign: "0X10" and "-0x10" go to the decimal
    // reader and give 0.
    if (text.size() >= 2 && text[0] == '0' && text[1] == 'x') {
        std::string copy(text);
        uint64_t value = 0;
        if (!parse_hex_u64(copy.c_str(), &value)) {
            MIRN_LOG_ERROR("Invalid camera xml (more than 16 hexadecimal digits in %s: %s)", std::string(node).c_str(),
                           copy.c_str());
            return false;
        }
        if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            MIRN_LOG_ERROR("Invalid camera xml (%s beyond signed 64 bits in %s)", copy.c_str(),
                           std::string(node).c_str());
            return false;
        }
        *out = static_cast<int64_t>(value);
        return true;
    }
    *out = parse_decimal_text(text, node);
    return true;
}

int64_t parse_decimal_text(std::string_view text, std::string_view node) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\v' || text[i] == '\f')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulated as a magnitude that stops growing past the 32-bit range.
    int64_t magnitude = 0;
    bool saturated = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (!saturated) {
            magnitude = magnitude * 10 + (text[i] - '0');
            // Growth ends above 4294967296, already outside 32 bits, so further digits can neither
            // overflow the 64-bit magnitude nor change the clamped result.
            if (magnitude > int64_t{1} << 32) saturated = true;
        }
    }
    int64_t value = negative ? -magnitude : magnitude;
    const int64_t lo = std::numeric_limits<int32_t>::min();
    const int64_t hi = std::numeric_limits<int32_t>::max();
    if (value < lo || value > hi) {
        value = value < lo ? lo : hi;
        MIRN_LOG_WARN("Decimal number %s of %s is beyond signed 32 bits; read as %lld", std::string(text).c_str(),
                      std::string(node).c_str(), static_cast<long long>(value));
    }
    return value;
}

double parse_real_text(std::string_view text) {
    // Made once on first use and kept, so a process locale with a decimal comma does not change
    // how "1.5" reads.
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    // strtod_l needs a terminated string, which a view does not promise.
    std::string copy(text);
    return strtod_l(copy.c_str(), nullptr, c_locale);
}

bool parse_bool_text(std::string_view text, bool* out) {
    // No blanks are trimmed: " true" is refused.
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (lower == "true" || lower == "yes" || lower == "y" || lower == "1") {
        *out = true;
        return true;
    }
    if (lower == "false" || lower == "no" || lower == "n" || lower == "0") {
        *out = false;
        return true;
    }
    return false;
}

}  // namespace Mirn::genicam
