// SIFT octave step: the half-size image (source width / 2 by source height / 2), each pixel the
// separable 5-tap Gaussian of `taps` centred on source pixel (2X, 2Y), edge pixels repeated.
// One thread per output pixel.
#include "common/cuda/kernels/sift_device.h"

MIRN_GLOBAL void scale_down(const float* taps, float* destination, const float* source, int sourceWidth,
                            int sourcePitch, int sourceHeight, int destinationPitch) {
    const int x = MIRN_THREAD_X;
    const int y = MIRN_THREAD_Y;
    if (x >= sourceWidth / 2 || y >= sourceHeight / 2) return;
    float sum = 0.0f;
    for (int j = -2; j <= 2; ++j) {
        const float* row = source + mirn_clampi(2 * y + j, sourceHeight) * sourcePitch;
        float line = 0.0f;
        for (int i = -2; i <= 2; ++i) line += taps[i + 2] * row[mirn_clampi(2 * x + i, sourceWidth)];
        sum += taps[j + 2] * line;
    }
    destination[y * destinationPitch + x] = sum;
}
