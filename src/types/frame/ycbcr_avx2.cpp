#include "types/frame/ycbcr_avx2.h"

#include <cmath>

#include <libyuv/cpu_id.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MIRN_AVX2 __attribute__((target("avx2")))
#endif

namespace Mirn::detail {

FullRangeGains full_range_gains(float crR, float cbG, float crG, float cbB) {
    const auto q7 = [](float v) { return static_cast<uint8_t>(std::lround(v * 128.0f)); };
    return {q7(crR), q7(cbG), q7(crG), q7(cbB)};
}

#if defined(__x86_64__) || defined(__i386__)

bool ycbcr_avx2_available() { return libyuv::TestCpuFlag(libyuv::kCpuHasAVX2) != 0; }

namespace {

// The gains as pmaddubsw pairs against a word of (Cb, Cr) bytes: red takes Cr only, blue Cb only.
struct Avx2Gains {
    __m256i r, g, b, centre, round, alpha;
};

constexpr int16_t gain_pair(uint8_t cb, uint8_t cr) { return static_cast<int16_t>(cb | (cr << 8)); }

MIRN_AVX2 inline Avx2Gains avx2_gains(const FullRangeGains& k) {
    return {_mm256_set1_epi16(gain_pair(0, k.crR)), _mm256_set1_epi16(gain_pair(k.cbG, k.crG)),
            _mm256_set1_epi16(gain_pair(k.cbB, 0)), _mm256_set1_epi8(static_cast<char>(0x80)),
            _mm256_set1_epi16(64), _mm256_set1_epi16(0xFF)};
}

// y16: sixteen luma values in 16-bit lanes; cbcr: the (Cb, Cr) byte pair of each of those pixels
// in the same lanes. Writes 16 RGBA pixels. Luma takes gain 1 at 128ths (a shift); the sums
// saturate only beyond what the pack clamps to 255 anyway.
MIRN_AVX2 inline void ycbcr16(const Avx2Gains& k, __m256i y16, __m256i cbcr, uint8_t* out) {
    const __m256i centred = _mm256_xor_si256(cbcr, k.centre);  // Cb - 128, Cr - 128 as signed bytes
    const __m256i l = _mm256_add_epi16(_mm256_slli_epi16(y16, 7), k.round);
    const __m256i r = _mm256_srai_epi16(_mm256_adds_epi16(l, _mm256_maddubs_epi16(k.r, centred)), 7);
    const __m256i g = _mm256_srai_epi16(_mm256_subs_epi16(l, _mm256_maddubs_epi16(k.g, centred)), 7);
    const __m256i b = _mm256_srai_epi16(_mm256_adds_epi16(l, _mm256_maddubs_epi16(k.b, centred)), 7);
    // Within each 128-bit lane: R and B bytes, G and A bytes, then R G and B A pairs, then pixels.
    const __m256i rb = _mm256_packus_epi16(r, b);
    const __m256i ga = _mm256_packus_epi16(g, k.alpha);
    const __m256i rg = _mm256_unpacklo_epi8(rb, ga);
    const __m256i ba = _mm256_unpackhi_epi8(rb, ga);
    const __m256i low = _mm256_unpacklo_epi16(rg, ba);   // pixels 0-3 | 8-11
    const __m256i high = _mm256_unpackhi_epi16(rg, ba);  // pixels 4-7 | 12-15
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(low, high, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_permute2x128_si256(low, high, 0x31));
}

// Eight (Cb, Cr) pairs in order, each given to two neighbouring pixels.
MIRN_AVX2 inline __m256i doubled_pairs(__m128i pairs) {
    const __m256i words = _mm256_cvtepu16_epi32(pairs);
    return _mm256_or_si256(words, _mm256_slli_epi32(words, 16));
}

}  // namespace

MIRN_AVX2 int32_t packed_422_full_range_avx2(const FullRangeGains& gains, const uint8_t* row, uint8_t* out,
                                             int32_t pairs, bool lumaFirst) {
    const Avx2Gains k = avx2_gains(gains);
    const __m256i lowBytes = _mm256_set1_epi16(0x00FF);
    int32_t p = 0;
    for (; p + 8 <= pairs; p += 8) {
        // 16 pixels: lane 0 holds pixels 0-7, lane 1 pixels 8-15.
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 4 * p));
        const __m256i even = _mm256_and_si256(v, lowBytes);
        const __m256i odd = _mm256_srli_epi16(v, 8);
        const __m256i chroma = lumaFirst ? odd : even;  // Cb0 Cr0 Cb1 Cr1 ... as words
        const __m256i packed = _mm256_packus_epi16(chroma, chroma);  // (Cb, Cr) byte pairs
        ycbcr16(k, lumaFirst ? even : odd, _mm256_unpacklo_epi16(packed, packed), out + 8 * p);
    }
    return 2 * p;
}

MIRN_AVX2 int32_t nv12_full_range_avx2(const FullRangeGains& gains, const uint8_t* luma, const uint8_t* chroma,
                                       uint8_t* out, int32_t pixels) {
    const Avx2Gains k = avx2_gains(gains);
    int32_t x = 0;
    for (; x + 16 <= pixels; x += 16) {
        const __m256i y16 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + x)));
        const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chroma + x));
        ycbcr16(k, y16, doubled_pairs(pairs), out + 4 * x);
    }
    return x;
}

MIRN_AVX2 int32_t i420_full_range_avx2(const FullRangeGains& gains, const uint8_t* luma, const uint8_t* cb,
                                       const uint8_t* cr, uint8_t* out, int32_t pixels) {
    const Avx2Gains k = avx2_gains(gains);
    int32_t x = 0;
    for (; x + 16 <= pixels; x += 16) {
        const __m256i y16 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + x)));
        const __m128i pairs = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + x / 2)),
                                                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + x / 2)));
        ycbcr16(k, y16, doubled_pairs(pairs), out + 4 * x);
    }
    return x;
}

#else

bool ycbcr_avx2_available() { return false; }
int32_t packed_422_full_range_avx2(const FullRangeGains&, const uint8_t*, uint8_t*, int32_t, bool) { return 0; }
int32_t nv12_full_range_avx2(const FullRangeGains&, const uint8_t*, const uint8_t*, uint8_t*, int32_t) { return 0; }
int32_t i420_full_range_avx2(const FullRangeGains&, const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*,
                             int32_t) {
    return 0;
}

#endif

}  // namespace Mirn::detail
