#include "types/frame/frame_to_rgba.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/cpu_id.h>
#include <libyuv/planar_functions.h>
#include <libyuv/row.h>

#include "types/frame/ycbcr_avx2.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Mirn {

namespace {

struct YcbcrCoefficients {
    float offset;  // of Y, in 0..1 units
    float y, crR, cbG, crG, cbB;
};

// Indexed by colour format: BT.601 and BT.709, reduced (16-235) and full range.
constexpr YcbcrCoefficients kYcbcr[4] = {
    {16.0f / 255.0f, 1.164f, 1.596f, 0.392f, 0.813f, 2.017f},
    {0.0f, 1.0f, 1.400f, 0.343f, 0.711f, 1.765f},
    {16.0f / 255.0f, 1.164f, 1.793f, 0.213f, 0.533f, 2.112f},
    {0.0f, 1.0f, 1.575f, 0.187f, 0.468f, 1.856f},
};

uint8_t to_byte(float v) {
    // The GPU's conversion of a normalised float to 8 bits: clamp, scale, round to nearest.
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return static_cast<uint8_t>(v * 255.0f + 0.5f);
}

void put(uint8_t* p, Rgb c, uint8_t alpha = 255) {
    p[0] = to_byte(c.r);
    p[1] = to_byte(c.g);
    p[2] = to_byte(c.b);
    p[3] = alpha;
}

// Fixed-point form of the same coefficients for the pixels libyuv does not reach (an odd last
// column or row, machines without SSSE3): 16 fractional bits, inputs in 8-bit units.
struct FixedYcbcr {
    int32_t offset, y, crR, cbG, crG, cbB;
};

FixedYcbcr fixed_coefficients(int32_t colorFormat) {
    const YcbcrCoefficients& c = kYcbcr[colorFormat];
    const auto f = [](float v) { return static_cast<int32_t>(std::lround(v * 65536.0f)); };
    return {static_cast<int32_t>(std::lround(c.offset * 255.0f)), f(c.y), f(c.crR), f(c.cbG), f(c.crG), f(c.cbB)};
}

inline uint8_t clamp_fixed(int32_t v) {
    v = (v + 32768) >> 16;
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

inline void ycbcr_fixed(const FixedYcbcr& k, int32_t y, int32_t cb, int32_t cr, uint8_t* out) {
    const int32_t u = cb - 128;
    const int32_t v = cr - 128;
    const int32_t l = k.y * (y - k.offset);
    out[0] = clamp_fixed(l + k.crR * v);
    out[1] = clamp_fixed(l - k.cbG * u - k.crG * v);
    out[2] = clamp_fixed(l + k.cbB * u);
    out[3] = 255;
}

void black_rows(const Frame& f, uint8_t* out, int32_t outStride) {
    for (int32_t y = 0; y < f.height; ++y) {
        uint8_t* o = out + static_cast<ptrdiff_t>(y) * outStride;
        for (int32_t x = 0; x < f.width; ++x) {
            o[4 * x] = o[4 * x + 1] = o[4 * x + 2] = 0;
            o[4 * x + 3] = 255;
        }
    }
}

const uint8_t* row_of(const Frame& f, int plane, int32_t y) {
    return f.planes[plane] + static_cast<ptrdiff_t>(y) * f.strides[plane];
}

#if defined(__SSE2__)
// Our own vector kernel for BT.601 full range, where libyuv's tables fall short (below). Eight
// pixels at a time in 16-bit lanes: inputs scaled by 64, coefficients in Q13, so each
// product's high half is in eighths of a step; three truncations stay below half a step, and
// the saturating pack clamps to 0..255.
struct SimdYcbcr {
    __m128i offset, c128, y, crR, cbG, crG, cbB, round, alpha, low16;
};

SimdYcbcr simd_coefficients(int32_t colorFormat) {
    const YcbcrCoefficients& c = kYcbcr[colorFormat];
    const auto q13 = [](float v) { return _mm_set1_epi16(static_cast<int16_t>(std::lround(v * 8192.0f))); };
    return {_mm_set1_epi16(static_cast<int16_t>(std::lround(c.offset * 255.0f))),
            _mm_set1_epi16(128),
            q13(c.y),
            q13(c.crR),
            q13(c.cbG),
            q13(c.crG),
            q13(c.cbB),
            _mm_set1_epi16(4),
            _mm_set1_epi8(static_cast<char>(0xFF)),
            _mm_set1_epi32(0xFFFF)};
}

// y16: eight luma values; uv16: U0 V0 U1 V1 U2 V2 U3 V3, each pair shared by two pixels.
inline void ycbcr8(const SimdYcbcr& k, __m128i y16, __m128i uv16, uint8_t* out) {
    const __m128i u32 = _mm_and_si128(uv16, k.low16);
    const __m128i v32 = _mm_srli_epi32(uv16, 16);
    const __m128i u = _mm_slli_epi16(_mm_sub_epi16(_mm_or_si128(u32, _mm_slli_epi32(u32, 16)), k.c128), 6);
    const __m128i v = _mm_slli_epi16(_mm_sub_epi16(_mm_or_si128(v32, _mm_slli_epi32(v32, 16)), k.c128), 6);
    const __m128i l = _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(y16, k.offset), 6), k.y);
    __m128i r = _mm_add_epi16(l, _mm_mulhi_epi16(v, k.crR));
    __m128i g = _mm_sub_epi16(_mm_sub_epi16(l, _mm_mulhi_epi16(u, k.cbG)), _mm_mulhi_epi16(v, k.crG));
    __m128i b = _mm_add_epi16(l, _mm_mulhi_epi16(u, k.cbB));
    r = _mm_srai_epi16(_mm_add_epi16(r, k.round), 3);
    g = _mm_srai_epi16(_mm_add_epi16(g, k.round), 3);
    b = _mm_srai_epi16(_mm_add_epi16(b, k.round), 3);
    const __m128i rg = _mm_unpacklo_epi8(_mm_packus_epi16(r, r), _mm_packus_epi16(g, g));
    const __m128i ba = _mm_unpacklo_epi8(_mm_packus_epi16(b, b), k.alpha);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(rg, ba));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(rg, ba));
}
#endif

// libyuv's YCbCr tables for its x86 row kernels, built from our coefficients. Its stock tables cap
// the blue coefficient at 2.0 (128 in its 6-bit form), which puts BT.709 blues up to 15 steps off
// ours; its kernels take unsigned coefficients up to 255 (pmaddubsw against the centred chroma).
// The B and R rows trade places: the kernels write B, G, R, A, so the picture lands as R, G, B, A.
// The scalar fallback of libyuv reads only one byte of each pair and would not see the trade, so
// these tables are used only where the SSSE3 or AVX2 kernels run. Its 6-bit gains hold every
// coefficient within one step of ours except the green-from-Cr gain of BT.601 full range (0.711
// lies half a unit between 45 and 46 sixty-fourths: two steps off at strong reds), which stays with
// our kernels (AVX2 ones in 128ths, ycbcr_avx2.h, else the SSE2 one above); nullptr when libyuv's
// kernels do not apply.
#if defined(__x86_64__) || defined(__i386__)

libyuv::YuvConstants rgba_constants(int32_t colorFormat) {
    const YcbcrCoefficients& c = kYcbcr[colorFormat];
    const auto q6 = [](float v) { return static_cast<uint8_t>(std::lround(v * 64.0f)); };
    libyuv::YuvConstants k{};
    for (int i = 0; i < 32; i += 2) {
        k.kUVToB[i] = 0, k.kUVToB[i + 1] = q6(c.crR);      // first written byte: red from Cr
        k.kUVToG[i] = q6(c.cbG), k.kUVToG[i + 1] = q6(c.crG);
        k.kUVToR[i] = q6(c.cbB), k.kUVToR[i + 1] = 0;      // third written byte: blue from Cb
    }
    // Luma: (Y x 0x0101 x YG) >> 16 is Y x y-gain x 64; the bias folds in the offset and the
    // rounding of the final shift by 6.
    const auto yg = static_cast<int16_t>(std::lround(c.y * 64.0 * 65536.0 / 257.0));
    const auto yb = static_cast<int16_t>(32 - std::lround(c.offset * 255.0f * c.y * 64.0f));
    for (int i = 0; i < 16; ++i) k.kYToRgb[i] = yg, k.kYBiasToRgb[i] = yb;
    return k;
}

const libyuv::YuvConstants* libyuv_constants(int32_t colorFormat) {
    static const libyuv::YuvConstants kTables[4] = {rgba_constants(0), rgba_constants(1), rgba_constants(2),
                                                    rgba_constants(3)};
    const bool vectorKernels = libyuv::TestCpuFlag(libyuv::kCpuHasSSSE3) != 0;  // a cached flag test
    return vectorKernels && colorFormat != 1 ? &kTables[colorFormat] : nullptr;
}

// Our AVX2 rows for the colour formats libyuv's tables leave to us; null where they do not run.
const detail::FullRangeGains* avx2_gains(int32_t colorFormat) {
    static const detail::FullRangeGains kGains =
        detail::full_range_gains(kYcbcr[1].crR, kYcbcr[1].cbG, kYcbcr[1].crG, kYcbcr[1].cbB);
    return colorFormat == 1 && detail::ycbcr_avx2_available() ? &kGains : nullptr;
}

using PackedRowKernel = void (*)(const uint8_t*, uint8_t*, const libyuv::YuvConstants*, int);

PackedRowKernel packed_row_kernel(bool lumaFirst) {
    if (libyuv::TestCpuFlag(libyuv::kCpuHasAVX2)) {
        return lumaFirst ? libyuv::YUY2ToARGBRow_Any_AVX2 : libyuv::UYVYToARGBRow_Any_AVX2;
    }
    return lumaFirst ? libyuv::YUY2ToARGBRow_Any_SSSE3 : libyuv::UYVYToARGBRow_Any_SSSE3;
}
#endif

// Packed 4:2:2 with the byte positions of Y0, Cb, Y1, Cr in each four-byte group. An odd last
// pixel takes Y0 of a group that the row does not complete; the packing gives it none, so it
// repeats the previous pixel's colour.
void packed_422(const Frame& f, int32_t colorFormat, int iy0, int icb, int iy1, int icr, uint8_t* out,
                int32_t outStride) {
    const FixedYcbcr k = fixed_coefficients(colorFormat);
    const int32_t pairs = f.width / 2;
    int32_t vectorPairs = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (const libyuv::YuvConstants* table = libyuv_constants(colorFormat); table != nullptr && pairs > 0) {
        const PackedRowKernel kernel = packed_row_kernel(iy0 == 0);
        for (int32_t y = 0; y < f.height; ++y) {
            kernel(row_of(f, 0, y), out + static_cast<ptrdiff_t>(y) * outStride, table, 2 * pairs);
        }
        vectorPairs = pairs;
    }
    const detail::FullRangeGains* gains = vectorPairs == 0 ? avx2_gains(colorFormat) : nullptr;
#endif
    const bool lumaFirst = iy0 == 0;  // YUYV; UYVY has the chroma bytes first
#if defined(__SSE2__)
    const SimdYcbcr simd = simd_coefficients(colorFormat);
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
#endif
    for (int32_t y = 0; y < f.height; ++y) {
        const uint8_t* s = row_of(f, 0, y);
        uint8_t* o = out + static_cast<ptrdiff_t>(y) * outStride;
        int32_t p = vectorPairs;
#if defined(__x86_64__) || defined(__i386__)
        if (gains != nullptr) p = detail::packed_422_full_range_avx2(*gains, s, o, pairs, lumaFirst) / 2;
#endif
#if defined(__SSE2__)
        for (; p + 4 <= pairs; p += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * p));
            const __m128i even = _mm_and_si128(v, lowBytes);
            const __m128i odd = _mm_srli_epi16(v, 8);
            ycbcr8(simd, lumaFirst ? even : odd, lumaFirst ? odd : even, o + 8 * p);
        }
#endif
        for (; p < pairs; ++p) {
            const uint8_t* g = s + 4 * p;
            ycbcr_fixed(k, g[iy0], g[icb], g[icr], o + 8 * p);
            ycbcr_fixed(k, g[iy1], g[icb], g[icr], o + 8 * p + 4);
        }
        if (f.width % 2 != 0) {
            uint8_t* last = o + 8 * pairs;
            if (pairs > 0) {
                std::memcpy(last, last - 4, 4);
            } else {
                last[0] = last[1] = last[2] = 0;  // one pixel of half a group: nothing to show
                last[3] = 255;
            }
        }
    }
}

// 4:2:0 as NV12 (one interleaved Cb Cr plane) or as three planes. libyuv converts the even-sized
// block; the pixels outside it share the last chroma column or row of the picture (its layout
// rounds the chroma size down), as does a one-pixel-wide NV12 picture, whose only chroma byte is Cb.
void planar_420(const Frame& f, int32_t colorFormat, uint8_t* out, int32_t outStride) {
    const bool interleaved = f.format == VideoCaptureFormat::nv12;
    int32_t evenWidth = f.width & ~1;
    int32_t evenHeight = f.height & ~1;
#if defined(__x86_64__) || defined(__i386__)
    const libyuv::YuvConstants* table = libyuv_constants(colorFormat);
    if (table != nullptr && evenWidth > 0 && evenHeight > 0) {
        if (interleaved) {
            libyuv::NV12ToARGBMatrix(f.planes[0], f.strides[0], f.planes[1], f.strides[1], out, outStride, table,
                                     evenWidth, evenHeight);
        } else {
            libyuv::I420ToARGBMatrix(f.planes[0], f.strides[0], f.planes[1], f.strides[1], f.planes[2], f.strides[2],
                                     out, outStride, table, evenWidth, evenHeight);
        }
    } else {
        evenWidth = evenHeight = 0;
    }
#else
    evenWidth = evenHeight = 0;
#endif
#if defined(__x86_64__) || defined(__i386__)
    const detail::FullRangeGains* gains = evenWidth == 0 ? avx2_gains(colorFormat) : nullptr;
#endif
    const FixedYcbcr k = fixed_coefficients(colorFormat);
    const int32_t lastPair = std::max(f.width / 2 - 1, 0);
    const int32_t lastChromaRow = std::max(f.height / 2 - 1, 0);
#if defined(__SSE2__)
    const SimdYcbcr simd = simd_coefficients(colorFormat);
    const __m128i zero = _mm_setzero_si128();
#endif
    for (int32_t y = 0; y < f.height; ++y) {
        const uint8_t* luma = row_of(f, 0, y);
        const int32_t cy = std::min(y / 2, lastChromaRow);
        uint8_t* o = out + static_cast<ptrdiff_t>(y) * outStride;
        const bool libyuvRow = y < evenHeight && evenWidth > 0;
        int32_t x = libyuvRow ? evenWidth : 0;
#if defined(__x86_64__) || defined(__i386__)
        if (gains != nullptr) {
            const int32_t pixels = 2 * (f.width / 2);
            x = interleaved ? detail::nv12_full_range_avx2(*gains, luma, row_of(f, 1, cy), o, pixels)
                            : detail::i420_full_range_avx2(*gains, luma, row_of(f, 1, cy), row_of(f, 2, cy), o, pixels);
        }
#endif
#if defined(__SSE2__)
        if (interleaved && !libyuvRow) {
            const uint8_t* chroma = row_of(f, 1, cy);
            for (; x + 8 <= 2 * (f.width / 2); x += 8) {
                const __m128i y16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(luma + x)), zero);
                const __m128i uv16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(chroma + x)), zero);
                ycbcr8(simd, y16, uv16, o + 4 * x);
            }
        }
#endif
        for (; x < f.width; ++x) {
            const int32_t p = std::min(x / 2, lastPair);
            int32_t cb = 0, cr = 0;
            if (interleaved) {
                const uint8_t* chroma = row_of(f, 1, cy);
                cb = chroma[2 * p];
                cr = chroma[std::min(2 * p + 1, f.width - 1)];
            } else {
                cb = row_of(f, 1, cy)[p];
                cr = row_of(f, 2, cy)[p];
            }
            ycbcr_fixed(k, luma[x], cb, cr, o + 4 * x);
        }
    }
}

void uyvy_deinterlaced(const Frame& f, int32_t colorFormat, uint8_t* out, int32_t outStride) {
    const int32_t texels = f.width / 2;
    const auto pixel = [&](int32_t x, int32_t y) {
        int32_t t = x / 2;
        bool second = x % 2 == 1;
        if (t >= texels) t = texels - 1, second = true;
        const uint8_t* g = row_of(f, 0, y) + 4 * t;
        return ycbcr_to_rgb(g[second ? 3 : 1] / 255.0f, g[0] / 255.0f, g[2] / 255.0f, colorFormat);
    };
    for (int32_t y = 0; y < f.height; ++y) {
        uint8_t* o = out + static_cast<ptrdiff_t>(y) * outStride;
        int32_t above = y - 1;
        int32_t below = y + 1;
        if (y <= 1) above = below;
        if (y >= f.height - 1) below = above;
        above = std::clamp(above, 0, f.height - 1);
        below = std::clamp(below, 0, f.height - 1);
        for (int32_t x = 0; x < f.width && texels > 0; ++x) {
            const Rgb row = pixel(x, y);
            const Rgb a = pixel(x, above);
            const Rgb b = pixel(x, below);
            const float dr = 2 * row.r - a.r - b.r, dg = 2 * row.g - a.g - b.g, db = 2 * row.b - a.b - b.b;
            Rgb result = row;
            if (dr * dr + dg * dg + db * db > 0.01f) {
                result = {(a.r + 2 * row.r + b.r) / 4, (a.g + 2 * row.g + b.g) / 4, (a.b + 2 * row.b + b.b) / 4};
            }
            put(o + 4 * x, result);
        }
    }
}

void uyyvyy(const Frame& f, int32_t colorFormat, uint8_t* out, int32_t outStride) {
    const int32_t rowBytes = 3 * f.width / 2;
    static constexpr int kLuma[4] = {1, 2, 4, 5};
    for (int32_t y = 0; y < f.height; ++y) {
        const uint8_t* s = row_of(f, 0, y);
        uint8_t* o = out + static_cast<ptrdiff_t>(y) * outStride;
        for (int32_t x = 0; x < f.width; ++x) {
            const int32_t group = 6 * (x / 4);
            const auto at = [&](int32_t i) { return s[std::min(group + i, rowBytes - 1)] / 255.0f; };
            put(o + 4 * x, ycbcr_to_rgb(at(kLuma[x % 4]), at(0), at(3), colorFormat));
        }
    }
}

void v210(const Frame& f, int32_t colorFormat, uint8_t* out, int32_t outStride) {
    const int32_t rowBytes = v210_row_bytes(f.width);
    for (int32_t y = 0; y < f.height; ++y) {
        const uint8_t* s = row_of(f, 0, y);
        uint8_t* o = out + static_cast<ptrdiff_t>(y) * outStride;
        for (int32_t x = 0; x < f.width; ++x) {
            uint32_t w[4];
            const int32_t at = 16 * (x / 6);
            if (at + 16 > rowBytes) {
                put(o + 4 * x, {});
                continue;
            }
            std::memcpy(w, s + at, 16);
            const auto c = [&](int word, int slot) { return ((w[word] >> (10 * slot)) & 0x3FF) / 1023.0f; };
            float luma = 0, cb = 0, cr = 0;
            switch (x % 6) {
                case 0: luma = c(0, 1); cb = c(0, 0); cr = c(0, 2); break;
                case 1: luma = c(1, 0); cb = c(0, 0); cr = c(0, 2); break;
                case 2: luma = c(1, 2); cb = c(1, 1); cr = c(2, 0); break;
                case 3: luma = c(2, 1); cb = c(1, 1); cr = c(2, 0); break;
                case 4: luma = c(3, 0); cb = c(2, 2); cr = c(3, 1); break;
                default: luma = c(3, 2); cb = c(2, 2); cr = c(3, 1); break;
            }
            put(o + 4 * x, ycbcr_to_rgb(luma, cb, cr, colorFormat));
        }
    }
}

Rgb heat(float s) {
    static constexpr Rgb kStops[5] = {{0, 0, 0},
                                      {141.0f / 255.0f, 0, 159.0f / 255.0f},
                                      {1, 190.0f / 255.0f, 0},
                                      {1, 1, 0.5f},
                                      {1, 1, 1}};
    s = std::clamp(s, 0.0f, 1.0f);
    const int32_t i = std::min(static_cast<int32_t>(s * 4.0f), 3);
    const float t = s * 4.0f - static_cast<float>(i);
    const Rgb& a = kStops[i];
    const Rgb& b = kStops[i + 1];
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

enum class Site { Red, Blue, GreenRedRow, GreenBlueRow };

Site bayer_site(int32_t pattern, int32_t x, int32_t y) {
    const int32_t px = x & 1;
    const int32_t py = y & 1;
    switch (pattern) {
        case 1:  // BGGR
            return py == 0 ? (px == 0 ? Site::Blue : Site::GreenBlueRow) : (px == 0 ? Site::GreenRedRow : Site::Red);
        case 2:  // GBRG
            return py == 0 ? (px == 0 ? Site::GreenBlueRow : Site::Blue) : (px == 0 ? Site::Red : Site::GreenRedRow);
        default:  // RGGB
            return py == 0 ? (px == 0 ? Site::Red : Site::GreenRedRow) : (px == 0 ? Site::GreenBlueRow : Site::Blue);
    }
}

// Demosaics one pixel from a sample reader s(dx, dy) relative to it (clamped at the edges).
// Weights are in units of `unit` (1 for the float kernels, 16 for the integer RAW10 path).
template <typename T, typename Sample>
void demosaic(Site site, bool hq, Sample s, T& r, T& g, T& b) {
    const T c = s(0, 0);
    const T plus1 = s(-1, 0) + s(1, 0) + s(0, -1) + s(0, 1);
    const T diag = s(-1, -1) + s(1, -1) + s(-1, 1) + s(1, 1);
    const T plus2 = s(-2, 0) + s(2, 0) + s(0, -2) + s(0, 2);
    const T row1 = s(-1, 0) + s(1, 0), col1 = s(0, -1) + s(0, 1);
    const T row2 = s(-2, 0) + s(2, 0), col2 = s(0, -2) + s(0, 2);
    T own = 0, green = 0, other = 0, along = 0, across = 0;
    if (site == Site::Red || site == Site::Blue) {
        own = 16 * c;
        if (hq) {
            green = 8 * c + 4 * plus1 - 2 * plus2;
            other = 12 * c + 4 * diag - 3 * plus2;
        } else {
            green = 4 * plus1;
            other = 4 * diag;
        }
        if (site == Site::Red) r = own, g = green, b = other;
        else b = own, g = green, r = other;
        return;
    }
    // A green site: "along" is the colour of the row's neighbours, "across" the column's.
    if (hq) {
        along = 10 * c + 8 * row1 - 2 * (diag + row2) + col2;
        across = 10 * c + 8 * col1 - 2 * (diag + col2) + row2;
    } else {
        along = 8 * row1;
        across = 8 * col1;
    }
    g = 16 * c;
    if (site == Site::GreenRedRow) r = along, b = across;
    else b = along, r = across;
}

void bayer(const Frame& f, const FrameConversion& k, bool sixteen, uint8_t* out, int32_t outStride) {
    const float scale = sixteen ? k.scale : 1.0f;
    const float inverseGamma = k.gamma != 0.0f ? 1.0f / k.gamma : 1.0f;
    for (int32_t y = 0; y < f.height; ++y) {
        uint8_t* o = out + static_cast<ptrdiff_t>(y) * outStride;
        for (int32_t x = 0; x < f.width; ++x) {
            const auto sample = [&](int32_t dx, int32_t dy) {
                const int32_t sx = std::clamp(x + dx, 0, f.width - 1);
                const int32_t sy = std::clamp(y + dy, 0, f.height - 1);
                const uint8_t* row = row_of(f, 0, sy);
                const float v = sixteen ? static_cast<float>(row[2 * sx] | (row[2 * sx + 1] << 8)) / 65535.0f
                                        : static_cast<float>(row[sx]) / 255.0f;
                return v * scale;
            };
            float r = 0, g = 0, b = 0;
            demosaic<float>(bayer_site(k.bayerPattern, x, y), k.hqDebayering, sample, r, g, b);
            // The kernels sum to 16 units; Malvar-He-Cutler may undershoot below 0, which the
            // power must not see.
            const auto tone = [&](float v) { return std::pow(std::clamp(v / 16.0f, 0.0f, 1.0f), inverseGamma); };
            put(o + 4 * x, {tone(r), tone(g), tone(b)});
        }
    }
}

void raw10(const Frame& f, const FrameConversion& k, uint8_t* out, int32_t outStride) {
    const int32_t rowBytes = 5 * f.width / 4;
    const float maxWhiteSqr = std::max(k.raw10MaxWhiteLuminance * k.raw10MaxWhiteLuminance, 1e-12f);
    const int32_t range = std::max(k.raw10Range, 1);
    for (int32_t y = 0; y < f.height; ++y) {
        uint8_t* o = out + static_cast<ptrdiff_t>(y) * outStride;
        for (int32_t x = 0; x < f.width; ++x) {
            const auto sample = [&](int32_t dx, int32_t dy) {
                const int32_t sx = std::clamp(x + dx, 0, f.width - 1);
                const uint8_t* row = row_of(f, 0, std::clamp(y + dy, 0, f.height - 1));
                const int32_t byte = 5 * (sx / 4) + (10 * (sx % 4)) / 8;
                const int32_t lo = row[std::min(byte, rowBytes - 1)];
                const int32_t hi = row[std::min(byte + 1, rowBytes - 1)];
                return ((lo | (hi << 8)) >> ((10 * (sx % 4)) % 8)) & 0x3FF;
            };
            int32_t t[3] = {};
            demosaic<int32_t>(bayer_site(k.bayerPattern, x, y), k.hqDebayering, sample, t[0], t[1], t[2]);
            for (int32_t& v : t) v = std::clamp(v, 0, 16383);
            uint8_t* p = o + 4 * x;
            p[3] = 255;
            if (k.raw10ToneMode == 2) {
                for (int c = 0; c < 3; ++c) {
                    const int32_t s = t[c] / range;
                    const int32_t v = s % 2 == 0 ? t[c] - s * range : (s + 1) * range - t[c];
                    p[c] = to_byte(static_cast<float>(v) / static_cast<float>(range));
                }
            } else if (k.raw10ToneMode == 1) {
                const float c[3] = {t[0] / 16384.0f, t[1] / 16384.0f, t[2] / 16384.0f};
                const float l = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
                // Black stays black: the ratio L' / L has no value at L = 0.
                const float ratio = l > 0.0f ? (1.0f + l / maxWhiteSqr) / (1.0f + l) : 0.0f;
                for (int i = 0; i < 3; ++i) p[i] = to_byte(c[i] * ratio);
            } else {
                for (int c = 0; c < 3; ++c) p[c] = k.raw10Lut[(k.raw10LutRgb ? c * 16384 : 0) + t[c]];
            }
        }
    }
}

bool planes_hold_rows(const Frame& f) {
    const PlaneLayout layout = frame_plane_layout(f.format, f.width, f.height);
    if (layout.rows[0] == 0) return false;
    // A 4:2:0 picture one row high has no chroma row (the layout rounds it down): no colour to
    // convert with.
    const bool planar420 = f.format == VideoCaptureFormat::nv12 || f.format == VideoCaptureFormat::yuv;
    if (planar420 && layout.rows[1] == 0) return false;
    for (int p = 0; p < 3; ++p) {
        if (layout.rows[p] == 0 || layout.rowBytes[p] == 0) continue;
        if (f.planes[p] == nullptr || f.planeSizes[p] < plane_extent(layout.rows[p], f.strides[p], layout.rowBytes[p]))
            return false;
    }
    return true;
}

}  // namespace

Rgb ycbcr_to_rgb(float y, float cb, float cr, int32_t colorFormat) {
    if (colorFormat < 0 || colorFormat > 3) return {};
    const YcbcrCoefficients& k = kYcbcr[colorFormat];
    const float l = k.y * (y - k.offset);
    const float u = cb - 128.0f / 255.0f;
    const float v = cr - 128.0f / 255.0f;
    const auto c = [](float x) { return std::clamp(x, 0.0f, 1.0f); };
    return {c(l + k.crR * v), c(l - k.cbG * u - k.crG * v), c(l + k.cbB * u)};
}

int32_t raw10_sample(const uint8_t* row, int32_t x) {
    const uint8_t* group = row + 5 * (x / 4);
    const int32_t bit = 10 * (x % 4);
    return ((group[bit / 8] | (group[bit / 8 + 1] << 8)) >> (bit % 8)) & 0x3FF;
}

bool frame_to_rgba(const Frame& f, const FrameConversion& k, uint8_t* out, int32_t outStride) {
    if (out == nullptr || !planes_hold_rows(f)) return false;
    const bool ycbcr = f.format == VideoCaptureFormat::yuv || f.format == VideoCaptureFormat::nv12 ||
                       f.format == VideoCaptureFormat::yuyv || f.format == VideoCaptureFormat::uyvy ||
                       f.format == VideoCaptureFormat::uyyvyy || f.format == VideoCaptureFormat::v210;
    if (ycbcr && (k.colorFormat < 0 || k.colorFormat > 3)) {
        black_rows(f, out, outStride);
        return true;
    }
    if (f.format == VideoCaptureFormat::raw10 && (k.raw10ToneMode == 0 || k.raw10ToneMode == 3) &&
        k.raw10Lut == nullptr) {
        return false;
    }
    const auto each_pixel = [&](auto&& convert) {
        for (int32_t y = 0; y < f.height; ++y) {
            const uint8_t* s = row_of(f, 0, y);
            uint8_t* o = out + static_cast<ptrdiff_t>(y) * outStride;
            for (int32_t x = 0; x < f.width; ++x) convert(s, x, o + 4 * x);
        }
    };
    const uint8_t* src = f.planes[0];
    const int32_t stride = f.strides[0];
    switch (f.format) {
        // libyuv names formats by the 32-bit word, little-endian: its RGB24 is bytes R, G, B read
        // as B, G, R and written as B, G, R, A, i.e. our rgb into RGBA; its RAW is our bgr.
        case VideoCaptureFormat::rgb: libyuv::RGB24ToARGB(src, stride, out, outStride, f.width, f.height); return true;
        case VideoCaptureFormat::bgr: libyuv::RAWToARGB(src, stride, out, outStride, f.width, f.height); return true;
        case VideoCaptureFormat::rgba: libyuv::ARGBCopy(src, stride, out, outStride, f.width, f.height); return true;
        case VideoCaptureFormat::bgra: libyuv::ARGBToABGR(src, stride, out, outStride, f.width, f.height); return true;
        case VideoCaptureFormat::argb: {
            static constexpr uint8_t kArgbToRgba[16] = {1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12};
            libyuv::ARGBShuffle(src, stride, out, outStride, kArgbToRgba, f.width, f.height);
            return true;
        }
        case VideoCaptureFormat::mono8:
            if (k.mono8ColorMode == 1) {
                each_pixel([](const uint8_t* s, int32_t x, uint8_t* o) { put(o, heat(s[x] / 255.0f)); });
            } else {
                libyuv::J400ToARGB(src, stride, out, outStride, f.width, f.height);  // grey: Y copied to R, G, B
            }
            return true;
        case VideoCaptureFormat::mono16:
            each_pixel([&](const uint8_t* s, int32_t x, uint8_t* o) {
                const float v = static_cast<float>(s[2 * x] | (s[2 * x + 1] << 8)) / 65535.0f;
                const float range = k.highCut - k.lowCut;
                const float grey = range > 0.0f ? std::clamp((v - k.lowCut) / range, 0.0f, 1.0f) : (v >= k.highCut ? 1.0f : 0.0f);
                put(o, {grey, grey, grey});
            });
            return true;
        case VideoCaptureFormat::yuyv: packed_422(f, k.colorFormat, 0, 1, 2, 3, out, outStride); return true;
        case VideoCaptureFormat::uyvy:
            if (k.deinterlace) uyvy_deinterlaced(f, k.colorFormat, out, outStride);
            else packed_422(f, k.colorFormat, 1, 0, 3, 2, out, outStride);
            return true;
        case VideoCaptureFormat::nv12:
        case VideoCaptureFormat::yuv: planar_420(f, k.colorFormat, out, outStride); return true;
        case VideoCaptureFormat::uyyvyy: uyyvyy(f, k.colorFormat, out, outStride); return true;
        case VideoCaptureFormat::v210: v210(f, k.colorFormat, out, outStride); return true;
        case VideoCaptureFormat::raw: bayer(f, k, false, out, outStride); return true;
        case VideoCaptureFormat::raw16: bayer(f, k, true, out, outStride); return true;
        case VideoCaptureFormat::raw10: raw10(f, k, out, outStride); return true;
        default: return false;
    }
}

}  // namespace Mirn
