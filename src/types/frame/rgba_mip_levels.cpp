#include "types/frame/rgba_mip_levels.h"

#include <algorithm>
#include <bit>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Mirn {

namespace {

// Where a side does not halve exactly (an odd side, or a side of 1): each texel is what a
// bilinear sample at its centre reads from the level above, as GL implementations make such
// levels (for an exact halving that is the mean of the two texels). Separable: the weights of
// each column and row once per level.
struct Tap {
    int32_t a = 0, b = 0;  // texels, b = a + 1 within the side (or a again at its end)
    float wb = 0.0f;       // weight of b
};

std::vector<Tap>& taps(std::vector<Tap>& out, int32_t above, int32_t below) {
    out.resize(static_cast<size_t>(below));
    const float scale = static_cast<float>(above) / static_cast<float>(below);
    for (int32_t i = 0; i < below; ++i) {
        const float u = std::max((static_cast<float>(i) + 0.5f) * scale - 0.5f, 0.0f);
        Tap& t = out[static_cast<size_t>(i)];
        t.a = std::min(static_cast<int32_t>(u), above - 1);
        t.b = std::min(t.a + 1, above - 1);
        t.wb = u - static_cast<float>(t.a);
    }
    return out;
}

void bilinear_level(const uint8_t* above, int32_t aboveStride, int32_t aboveW, int32_t aboveH, uint8_t* out, int32_t w,
                    int32_t h) {
    thread_local std::vector<Tap> columns, rows;
    taps(columns, aboveW, w);
    taps(rows, aboveH, h);
    for (int32_t y = 0; y < h; ++y) {
        const Tap& r = rows[static_cast<size_t>(y)];
        const uint8_t* r0 = above + static_cast<ptrdiff_t>(r.a) * aboveStride;
        const uint8_t* r1 = above + static_cast<ptrdiff_t>(r.b) * aboveStride;
        uint8_t* o = out + static_cast<ptrdiff_t>(y) * w * 4;
        for (int32_t x = 0; x < w; ++x) {
            const Tap& c = columns[static_cast<size_t>(x)];
            for (int32_t k = 0; k < 4; ++k) {
                const float top = r0[4 * c.a + k] + c.wb * static_cast<float>(r0[4 * c.b + k] - r0[4 * c.a + k]);
                const float bottom = r1[4 * c.a + k] + c.wb * static_cast<float>(r1[4 * c.b + k] - r1[4 * c.a + k]);
                o[4 * x + k] = static_cast<uint8_t>(top + r.wb * (bottom - top) + 0.5f);
            }
        }
    }
}

// An exact halving of both sides: each texel the rounded mean of the 2 x 2 texels at twice its
// place, (a + b + c + d + 2) / 4.
void box_level(const uint8_t* above, int32_t aboveStride, uint8_t* out, int32_t w, int32_t h) {
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* r0 = above + static_cast<ptrdiff_t>(2 * y) * aboveStride;
        const uint8_t* r1 = r0 + aboveStride;
        uint8_t* o = out + static_cast<ptrdiff_t>(y) * w * 4;
        int32_t x = 0;
#if defined(__SSE2__)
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
#endif
        for (; x < w; ++x) {
            for (int32_t k = 0; k < 4; ++k) {
                const int32_t sum = r0[8 * x + k] + r0[8 * x + 4 + k] + r1[8 * x + k] + r1[8 * x + 4 + k];
                o[4 * x + k] = static_cast<uint8_t>((sum + 2) / 4);
            }
        }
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
        bytes +=
            size_t{4} * static_cast<size_t>(std::max(width >> n, 1)) * static_cast<size_t>(std::max(height >> n, 1));
    }
    if (storage.size() < bytes) storage.resize(bytes);
    levels.push_back({level0, width, height});
    const uint8_t* above = level0;
    int32_t aboveStride = stride;
    uint8_t* at = storage.data();
    for (int32_t n = 1; n < count; ++n) {
        const int32_t aboveW = levels.back().width, aboveH = levels.back().height;
        const int32_t w = std::max(width >> n, 1), h = std::max(height >> n, 1);
        if (aboveW == 2 * w && aboveH == 2 * h) {
            box_level(above, aboveStride, at, w, h);
        } else {
            bilinear_level(above, aboveStride, aboveW, aboveH, at, w, h);
        }
        levels.push_back({at, w, h});
        above = at;
        aboveStride = 4 * w;
        at += size_t{4} * w * h;
    }
}

}  // namespace Mirn
