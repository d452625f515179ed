/*
 * Hashes whole 8-byte blocks, folds in up to seven leftover bytes, then mixes the result.
 */
#include "utils/murmur_hash.h"

#include <cstring>

namespace Mirn {

uint64_t murmur_hash64a(const void* data, uint32_t byteCount, uint32_t seed) {
    constexpr uint64_t m = 0xc6a4a7935bd1e995ull;
    constexpr int r = 47;
    const auto* bytes = static_cast<const unsigned char*>(data);
    // The length enters the starting state, so inputs that differ only in trailing zero bytes
    // start apart.
    uint64_t h = uint64_t{seed} ^ (uint64_t{byteCount} * m);
    const uint32_t blocks = byteCount / 8;
    for (uint32_t i = 0; i < blocks; ++i) {
        uint64_t k = 0;
        std::memcpy(&k, bytes + i * 8, 8);  // unaligned-safe; the program runs little-endian
        k *= m;
        k ^= k >> r;
        k *= m;
        h ^= k;
        h *= m;
    }
    const unsigned char* tail = bytes + blocks * 8;
    // 13 bytes leave a tail of 5: entry is at case 5, and falling through to case 1 multiplies
    // once.
    switch (byteCount & 7) {
        case 7: h ^= uint64_t{tail[6]} << 48; [[fallthrough]];
        case 6: h ^= uint64_t{tail[5]} << 40; [[fallthrough]];
        case 5: h ^= uint64_t{tail[4]} << 32; [[fallthrough]];
        case 4: h ^= uint64_t{tail[3]} << 24; [[fallthrough]];
        case 3: h ^= uint64_t{tail[2]} << 16; [[fallthrough]];
        case 2: h ^= uint64_t{tail[1]} << 8; [[fallthrough]];
        case 1:
            h ^= uint64_t{tail[0]};
            h *= m;
            break;
        default: break;
    }
    // Spreads the last bytes' bits over the whole hash.
    h ^= h >> r;
    h *= m;
    h ^= h >> r;
    return h;
}

}  // namespace Mirn
