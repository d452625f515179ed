#pragma once
// AVX2 rows of the full-range YCbCr to RGBA conversions (frame_to_rgba.cpp): 16 pixels a step.
// libyuv's row kernels hold each chroma gain in sixty-fourths, which puts the green-from-Cr gain
// of BT.601 full range (0.711) half a unit off and its greens two steps off ours at strong reds;
// these rows hold the gains in 128ths (pmaddubsw takes unsigned gains up to 255, and every
// full-range gain times 128 stays below that), so every channel lands within one step of the float
// conversion at libyuv's speed. Reduced range is not for them: its luma gain and BT.601's blue
// gain (2.017) pass 255/128. Any thread; no state.

#include <cstdint>

namespace Mirn::detail {

// Gains in 128ths (7 fractional bits) of one full-range matrix.
struct FullRangeGains {
    uint8_t crR = 0, cbG = 0, crG = 0, cbB = 0;
};
FullRangeGains full_range_gains(float crR, float cbG, float crG, float cbB);

// Whether the rows below may run: AVX2 as libyuv's cached CPU flags report it (tests mask them).
bool ycbcr_avx2_available();

// Each converts the leading whole 16-pixel steps of a row and returns how many pixels it wrote
// (a multiple of 16; the caller converts the rest). `pairs`: the complete Y Cb Y Cr groups of a
// packed 4:2:2 row (YUYV when lumaFirst, else UYVY); `pixels`: the pixels of a 4:2:0 row that
// have their chroma pair (the even part of the width).
int32_t packed_422_full_range_avx2(const FullRangeGains& k, const uint8_t* row, uint8_t* out, int32_t pairs,
                                   bool lumaFirst);
int32_t nv12_full_range_avx2(const FullRangeGains& k, const uint8_t* luma, const uint8_t* chroma, uint8_t* out,
                             int32_t pixels);
int32_t i420_full_range_avx2(const FullRangeGains& k, const uint8_t* luma, const uint8_t* cb, const uint8_t* cr,
                             uint8_t* out, int32_t pixels);

}  // namespace Mirn::detail
