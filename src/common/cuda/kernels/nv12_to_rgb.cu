// NV12 picture of an NVDEC output surface to tightly packed RGBA8, one thread per pixel; one
// kernel per colour format ("nv12_to_rgb_0" .. "nv12_to_rgb_3").
#include "common/cuda/kernels/color_math.h"

template <int Format>
MIRN_DEVICE static void convert(const unsigned char* luma, const unsigned char* chroma, unsigned int pitch,
                                 unsigned int* destination, int width, int height) {
    const int x = MIRN_THREAD_X;
    const int y = MIRN_THREAD_Y;
    if (x >= width || y >= height) return;
    const float l = luma[y * pitch + x] / 255.0f;
    const unsigned int c = (y / 2) * pitch + (x & ~1);
    const float cb = chroma[c] / 255.0f;
    const float cr = chroma[c + 1] / 255.0f;
    destination[y * width + x] = mirn_ycbcr_to_rgba(l, cb, cr, Format);
}

MIRN_GLOBAL void nv12_to_rgb_0(const unsigned char* l, const unsigned char* c, unsigned int p, unsigned int* d, int w, int h) { convert<0>(l, c, p, d, w, h); }
MIRN_GLOBAL void nv12_to_rgb_1(const unsigned char* l, const unsigned char* c, unsigned int p, unsigned int* d, int w, int h) { convert<1>(l, c, p, d, w, h); }
MIRN_GLOBAL void nv12_to_rgb_2(const unsigned char* l, const unsigned char* c, unsigned int p, unsigned int* d, int w, int h) { convert<2>(l, c, p, d, w, h); }
MIRN_GLOBAL void nv12_to_rgb_3(const unsigned char* l, const unsigned char* c, unsigned int p, unsigned int* d, int w, int h) { convert<3>(l, c, p, d, w, h); }
