#pragma once
// CBOR (RFC 8949) writer of the one byte form our peers compare byte for byte: definite lengths
// only, the shortest head for every integer and length, and floats in the shortest of half,
// single and double precision that holds the value exactly (an f32 is widened first, so it never
// needs double). Appends to a growing buffer and cannot fail. No logging, no engine: plug-ins and
// the program share it. One writer per buffer; any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace Mirn::cbor {

enum class Major : uint8_t { Unsigned = 0, Negative = 1, Bytes = 2, Text = 3, Array = 4, Map = 5, Tag = 6, Simple = 7 };

inline constexpr uint8_t kFalse = 0xF4;
inline constexpr uint8_t kTrue = 0xF5;
inline constexpr uint8_t kNull = 0xF6;
inline constexpr uint8_t kUndefined = 0xF7;
inline constexpr uint8_t kHalf = 0xF9;
inline constexpr uint8_t kSingle = 0xFA;
inline constexpr uint8_t kDouble = 0xFB;
inline constexpr uint8_t kBreak = 0xFF;

class Writer {
public:
    explicit Writer(std::vector<uint8_t>& out) : out_(out) {}

    void head(Major major, uint64_t argument);
    void unsignedInt(uint64_t value) { head(Major::Unsigned, value); }
    void signedInt(int64_t value);
    void boolean(bool value) { out_.push_back(value ? kTrue : kFalse); }
    void null() { out_.push_back(kNull); }
    void text(std::string_view value);
    void bytes(std::span<const uint8_t> value);
    void beginArray(uint64_t count) { head(Major::Array, count); }
    void beginMap(uint64_t count) { head(Major::Map, count); }
    void float64(double value);
    void float32(float value) { float64(value); }

private:
    std::vector<uint8_t>& out_;
};

// The half-precision bits of a value that half precision holds exactly (NaN gives the quiet NaN
// 0x7E00); nothing otherwise.
std::optional<uint16_t> half_bits_exact(double value);
double half_to_double(uint16_t bits);

}  // namespace Mirn::cbor
