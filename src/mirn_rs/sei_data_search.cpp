#include "mirn_rs/sei_data_search.h"

#include <cstring>

#include "utils/mirn_assert.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mirn_rs::sei_data_search {

namespace {

constexpr size_t kLength = sizeof SEI_METADATA_UUID;

}  // namespace

const uint8_t* find_sei_data(const uint8_t* data, size_t count) {
    MIRN_ASSERT(data != nullptr);
    if (count < kLength) return nullptr;
    const size_t last = count - kLength;  // the highest start offset
    size_t at = 0;
#if defined(__SSE2__)
    // Sixteen start offsets per step: a candidate needs the UUID's first and last byte at the
    // right distance; only those candidates are compared in full.
    const __m128i first = _mm_set1_epi8(static_cast<char>(SEI_METADATA_UUID[0]));
    const __m128i final = _mm_set1_epi8(static_cast<char>(SEI_METADATA_UUID[kLength - 1]));
    for (; at + 16 <= last + 1; at += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + kLength - 1));
        auto mask = static_cast<uint32_t>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, final))));
        while (mask != 0) {
            const size_t offset = at + static_cast<size_t>(__builtin_ctz(mask));
            if (std::memcmp(data + offset + 1, SEI_METADATA_UUID + 1, kLength - 2) == 0) return data + offset;
            mask &= mask - 1;
        }
    }
#endif
    for (; at <= last; ++at) {
        if (data[at] == SEI_METADATA_UUID[0] && std::memcmp(data + at, SEI_METADATA_UUID, kLength) == 0) {
            return data + at;
        }
    }
    return nullptr;
}

}  // namespace mirn_rs::sei_data_search
