#pragma once
// Identifier of entities, scenes, captures, streams, links and plug-ins: 16 bytes, written as
// lower-case 8-4-4-4-12 hexadecimal text with byte 0 first. The all-zero value (nil) means
// "no reference". A plain value: any thread.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace Mirn {

struct Uuid {
    // Also two little-endian 64-bit halves (bytes 0-7 and 8-15): the layout peers and plug-ins see.
    alignas(8) std::array<uint8_t, 16> bytes{};

    // Random, version nibble 4 (the third group starts with "4"); the variant bits stay as
    // drawn because stored identifiers were made that way. Any thread.
    static Uuid generate();

    // Lenient: '-' may stand anywhere and any number of times, digits may be upper or lower
    // case; anything else, or not exactly 32 digits, gives false and leaves *out untouched.
    // A null text gives false; a null out only checks the text.
    static bool parse(const char* text, Uuid* out);
    static bool parse(std::string_view text, Uuid* out);
    static bool isValid(const char* text) { return parse(text, nullptr); }

    bool isNil() const { return low() == 0 && high() == 0; }
    uint64_t low() const;   // bytes 0-7
    uint64_t high() const;  // bytes 8-15
    static Uuid fromHalves(uint64_t low, uint64_t high);

    // "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", lower case, 36 characters.
    std::string toString() const;

    // Byte order, which is also the order of the texts.
    friend auto operator<=>(const Uuid&, const Uuid&) = default;
    friend bool operator==(const Uuid&, const Uuid&) = default;
};

static_assert(sizeof(Uuid) == 16 && alignof(Uuid) == 8);

}  // namespace Mirn

template <>
struct std::hash<Mirn::Uuid> {
    size_t operator()(const Mirn::Uuid& uuid) const noexcept {
        // Generated values are random already; folding the halves keeps every bit in play
        // for identifiers that were typed by hand (mostly zeros and one changing half).
        uint64_t h = uuid.low() ^ (uuid.high() * 0x9E3779B97F4A7C15ull);
        return static_cast<size_t>(h ^ (h >> 32));
    }
};
