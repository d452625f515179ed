/*
 * Computes a CRC-32 byte by byte with a 256-entry table built at compile time.
 */
#include "utils/plain/crc32.h"

#include <array>

namespace Mirn {
namespace {

constexpr std::array<uint32_t, 256> make_table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}
constexpr std::array<uint32_t, 256> kTable = make_table();

}  // namespace

uint32_t crc32(const void* data, size_t size, uint32_t previous) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Undoes the final inversion, so passing an earlier result as `previous` continues it over the
    // next block; size 0 returns `previous`.
    uint32_t c = ~previous;
    for (size_t i = 0; i < size; ++i) c = kTable[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

}  // namespace Mirn
