#pragma once
// Per-pixel maths of the CUDA conversion kernels, shared by the device code and the host tests.
// YCbCr (each 0..1) to RGBA8 in the four colour formats (0 SD reduced BT.601, 1 SD full,
// 2 HD reduced BT.709, 3 HD full), the same coefficients as the OpenGL "ycbcr.glsl", packed
// as R | G << 8 | B << 16 | 255 << 24. Grey is 0.299 R + 0.587 G + 0.114 B.

#include "common/cuda/kernels/cuda_prelude.h"

MIRN_HD inline float mirn_clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

MIRN_HD inline unsigned int mirn_ycbcr_to_rgba(float y, float cb, float cr, int format) {
    const bool full = (format & 1) != 0;
    const float l = full ? y : 1.164f * (y - 0.0627451f);
    const float u = cb - (full ? 0.5f : 0.5019608f);
    const float v = cr - (full ? 0.5f : 0.5019608f);
    float r, g, b;
    switch (format) {
        case 0: r = l + 1.596f * v; g = l - 0.392f * u - 0.813f * v; b = l + 2.017f * u; break;
        case 1: r = l + 1.4f * v; g = l - 0.343f * u - 0.711f * v; b = l + 1.765f * u; break;
        case 2: r = l + 1.793f * v; g = l - 0.213f * u - 0.533f * v; b = l + 2.112f * u; break;
        default: r = l + 1.575f * v; g = l - 0.187f * u - 0.468f * v; b = l + 1.856f * u; break;
    }
    const unsigned int R = static_cast<unsigned int>(mirn_clamp01(r) * 255.0f);
    const unsigned int G = static_cast<unsigned int>(mirn_clamp01(g) * 255.0f);
    const unsigned int B = static_cast<unsigned int>(mirn_clamp01(b) * 255.0f);
    return R | (G << 8) | (B << 16) | (255u << 24);
}

MIRN_HD inline float mirn_gray(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }
