// SIFT differences of Gaussians of one octave: the octave image blurred with the eight symmetric
// 9-tap kernels of the octave's block of `table` (level l: taps 0..4 at 192 octave + 16 l), and
// buffer d = G(d + 1) - G(d) for d = 0..6, each buffer pitch x height floats after the last.
// Edge pixels repeated. One thread per pixel, all seven buffers.
#include "common/cuda/kernels/sift_device.h"

MIRN_GLOBAL void laplace_multi_mem(const float* image, float* dog, int width, int pitch, int height, int octave,
                                   const float* table) {
    const int x = MIRN_THREAD_X;
    const int y = MIRN_THREAD_Y;
    if (x >= width || y >= height) return;
    const int plane = pitch * height;
    float previous = 0.0f;
    for (int level = 0; level < 8; ++level) {
        const float* taps = table + 192 * octave + 16 * level;
        float blurred = 0.0f;
        for (int j = -4; j <= 4; ++j) {
            const float* row = image + mirn_clampi(y + j, height) * pitch;
            float line = 0.0f;
            for (int i = -4; i <= 4; ++i) line += taps[i < 0 ? -i : i] * row[mirn_clampi(x + i, width)];
            blurred += taps[j < 0 ? -j : j] * line;
        }
        if (level > 0) dog[(level - 1) * plane + y * pitch + x] = blurred - previous;
        previous = blurred;
    }
}
