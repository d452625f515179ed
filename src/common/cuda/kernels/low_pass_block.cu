// SIFT input blur: the separable 9-tap Gaussian of `taps` over the input image into the first
// pyramid level; samples beyond the image repeat the edge pixel. One thread per output pixel.
// Source and destination keep their own row pitches (the input's comes from the allocator).
#include "common/cuda/kernels/sift_device.h"

MIRN_GLOBAL void low_pass_block(const float* taps, const float* source, float* destination, int width, int pitch,
                                int height, int sourcePitch) {
    const int x = MIRN_THREAD_X;
    const int y = MIRN_THREAD_Y;
    if (x >= width || y >= height) return;
    float sum = 0.0f;
    for (int j = -4; j <= 4; ++j) {
        const float* row = source + mirn_clampi(y + j, height) * sourcePitch;
        float line = 0.0f;
        for (int i = -4; i <= 4; ++i) line += taps[i + 4] * row[mirn_clampi(x + i, width)];
        sum += taps[j + 4] * line;
    }
    destination[y * pitch + x] = sum;
}
