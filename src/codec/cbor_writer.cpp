/*
 * Encodes integers, strings and floats as CBOR bytes appended to the caller's vector, and converts
 * doubles to and from half precision. Integers and string lengths go through head, which picks the
 * shortest form; floats bypass it and try half, then single, then double.
 */
#include "codec/cbor_writer.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace Mirn::cbor {

// The major type takes the top three bits; the low five hold the argument itself or a width code,
// with the argument following big-endian. An unsigned 500 exceeds 0xFF, so width is 2 and the
// bytes are 19 01 F4.
void Writer::head(Major major, uint64_t argument) {
    const auto type = static_cast<uint8_t>(static_cast<uint8_t>(major) << 5);
    if (argument < 24) {
        out_.push_back(static_cast<uint8_t>(type | argument));
        return;
    }
    int width = 8;
    uint8_t info = 27;
    if (argument <= 0xFF) {
        width = 1;
        info = 24;
    } else if (argument <= 0xFFFF) {
        width = 2;
        info = 25;
    } else if (argument <= 0xFFFFFFFFu) {
        width = 4;
        info = 26;
    }
    out_.push_back(static_cast<uint8_t>(type | info));
    for (int i = width - 1; i >= 0; --i) out_.push_back(static_cast<uint8_t>(argument >> (8 * i)));
}

void Writer::signedInt(int64_t value) {
    if (value >= 0) {
        head(Major::Unsigned, static_cast<uint64_t>(value));
    } else {
        // -1 - n without overflow at INT64_MIN.
        head(Major::Negative, ~static_cast<uint64_t>(value));
    }
}

void Writer::text(std::string_view value) {
    head(Major::Text, value.size());
    out_.insert(out_.end(), value.begin(), value.end());
}

void Writer::bytes(std::span<const uint8_t> value) {
    head(Major::Bytes, value.size());
    out_.insert(out_.end(), value.begin(), value.end());
}

void Writer::float64(double value) {
    if (const auto half = half_bits_exact(value)) {
        out_.push_back(kHalf);
        out_.push_back(static_cast<uint8_t>(*half >> 8));
        out_.push_back(static_cast<uint8_t>(*half));
        return;
    }
    // NaN never gets here, as the half form takes it, so comparing for equality is enough.
    // 100000.0 goes out as a single, 0.1 as a double.
    const auto single = static_cast<float>(value);
    if (static_cast<double>(single) == value) {
        const auto bits = std::bit_cast<uint32_t>(single);
        out_.push_back(kSingle);
        for (int i = 3; i >= 0; --i) out_.push_back(static_cast<uint8_t>(bits >> (8 * i)));
        return;
    }
    const auto bits = std::bit_cast<uint64_t>(value);
    out_.push_back(kDouble);
    for (int i = 7; i >= 0; --i) out_.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

std::optional<uint16_t> half_bits_exact(double value) {
    if (std::isnan(value)) return uint16_t{0x7E00};
    const uint16_t sign = std::signbit(value) ? 0x8000 : 0;
    const double magnitude = std::fabs(value);
    if (magnitude == 0.0) return sign;
    if (std::isinf(magnitude)) return static_cast<uint16_t>(sign | 0x7C00);
    if (magnitude > 65504.0) return std::nullopt;
    int exponent2 = 0;
    std::frexp(magnitude, &exponent2);  // magnitude = f * 2^exponent2, f in [0.5, 1)
    const int exponent = exponent2 - 1;
    if (exponent >= -14) {
        // Normal: 11 significant bits.
        const double scaled = std::ldexp(magnitude, 10 - exponent);
        // A fraction left after scaling means bits that a half would lose. For 1.5, exponent is 0
        // and scaled 1536, so mantissa is 512 and the result 0x3E00.
        if (scaled != std::trunc(scaled)) return std::nullopt;
        const auto mantissa = static_cast<uint16_t>(static_cast<uint32_t>(scaled) - 1024u);
        return static_cast<uint16_t>(sign | ((exponent + 15) << 10) | mantissa);
    }
    // Subnormal: multiples of 2^-24.
    const double scaled = std::ldexp(magnitude, 24);
    // Below 2^-14 scaled stays under 1024, so it fits the ten mantissa bits and leaves the
    // exponent field zero.
    if (scaled != std::trunc(scaled)) return std::nullopt;
    return static_cast<uint16_t>(sign | static_cast<uint16_t>(scaled));
}

double half_to_double(uint16_t bits) {
    const int exponent = (bits >> 10) & 0x1F;
    const int mantissa = bits & 0x3FF;
    double magnitude = 0.0;
    if (exponent == 0) {
        magnitude = std::ldexp(mantissa, -24);
    } else if (exponent == 31) {
        magnitude = mantissa == 0 ? INFINITY : NAN;
    } else {
        // Adding 1024 restores the implicit leading bit; 25 is the bias 15 plus ten mantissa bits.
        // 0x3C00 gives 1024 * 2^-10 = 1.
        magnitude = std::ldexp(mantissa + 1024, exponent - 25);
    }
    return (bits & 0x8000) ? -magnitude : magnitude;
}

}  // namespace Mirn::cbor
