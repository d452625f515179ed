#include "types/frame/rgba_mip_levels.h"

#include <algorithm>
#include <bit>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Mirn {

namespace {

// One texel: the rounded mean of the sx x sy texels at (ax, ay) of the rows r0 and r1.
inline void mean_texel(const uint8_t* r0, const uint8_t* r1, int32_t ax, int32_t sx, int32_t sy, uint8_t* o) {
    const int32_t n = sx * sy;
    for (int32_t c = 0; c < 4; ++c) {
        int32_t sum = r0[4 * ax + c];
        if (sx == 2) sum += r0[4 * ax + 4 + c];
        if (sy == 2) sum += r1[4 * ax + c] + (sx == 2 ? r1[4 * ax + 4 + c] : 0);
        o[c] = static_cast<uint8_t>((sum + n / 2) / n);
    }
}

// A level from the one above: each texel the rounded mean of the 2 x 2 texels at twice its place
// (of the 2 in a row or column where the level above is 1 texel wide or high); an odd last row or
// column of the level above is left out.
void half_level(const uint8_t* above, int32_t aboveStride, int32_t aboveW, int32_t aboveH, uint8_t* out, int32_t w,
                int32_t h) {
    const int32_t sx = aboveW > 1 ? 2 : 1, sy = aboveH > 1 ? 2 : 1;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* r0 = above + static_cast<ptrdiff_t>(y * sy) * aboveStride;
        const uint8_t* r1 = r0 + static_cast<ptrdiff_t>(sy - 1) * aboveStride;
        uint8_t* o = out + static_cast<ptrdiff_t>(y) * w * 4;
        int32_t x = 0;
#if defined(__SSE2__)
        if (sx == 2 && sy == 2) {
            // Two texels from four of each row: widen to 16 bits, add the rows, then each pair.
            const __m128i zero = _mm_setzero_si128();
            const __m128i two = _mm_set1_epi16(2);
            for (; x + 2 <= w; x += 2) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + 8 * x));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + 8 * x));
                const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
                const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
                const __m128i first = _mm_add_epi16(lo, _mm_srli_si128(lo, 8));
                const __m128i second = _mm_add_epi16(hi, _mm_srli_si128(hi, 8));
                const __m128i sums = _mm_unpacklo_epi64(first, second);
                const __m128i means = _mm_srli_epi16(_mm_add_epi16(sums, two), 2);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 4 * x), _mm_packus_epi16(means, means));
            }
        }
#endif
        for (; x < w; ++x) mean_texel(r0, r1, x * sx, sx, sy, o + 4 * x);
    }
}

}  // namespace

int32_t rgba_level_count(int32_t width, int32_t height) {
    if (width < 1 || height < 1) return 0;
    return static_cast<int32_t>(std::bit_width(static_cast<uint32_t>(width | height)));
}

void make_rgba_levels(const uint8_t* level0, int32_t stride, int32_t width, int32_t height,
                      std::vector<uint8_t>& storage, std::vector<RgbaLevel>& levels) {
    levels.clear();
    const int32_t count = rgba_level_count(width, height);
    if (count == 0 || level0 == nullptr) return;
    size_t bytes = 0;
    for (int32_t n = 1; n < count; ++n) {
        bytes += size_t{4} * static_cast<size_t>(std::max(width >> n, 1)) * static_cast<size_t>(std::max(height >> n, 1));
    }
    if (storage.size() < bytes) storage.resize(bytes);
    levels.push_back({level0, width, height});
    const uint8_t* above = level0;
    int32_t aboveStride = stride;
    uint8_t* at = storage.data();
    for (int32_t n = 1; n < count; ++n) {
        const int32_t aboveW = levels.back().width, aboveH = levels.back().height;
        const int32_t w = std::max(width >> n, 1), h = std::max(height >> n, 1);
        half_level(above, aboveStride, aboveW, aboveH, at, w, h);
        levels.push_back({at, w, h});
        above = at;
        aboveStride = 4 * w;
        at += size_t{4} * w * h;
    }
}

}  // namespace Mirn
