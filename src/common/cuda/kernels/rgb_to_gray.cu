// Half-size grey image of an OpenGL colour texture for feature detection: each destination pixel
// is 255 x the sum of the grey values of its 2x2 source block (0..1020, not averaged), and the
// rows are turned over from OpenGL's bottom-up order to top-down.
#include "common/cuda/kernels/color_math.h"

MIRN_GLOBAL void rgb_to_gray(unsigned long long source, float* destination, int width, int height, int pitch) {
    const int x = MIRN_THREAD_X;
    const int y = MIRN_THREAD_Y;
    if (x >= width || y >= height) return;
    float sum = 0.0f;
    for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
            const MirnFloat4 t = mirn_tex2d(source, static_cast<float>(2 * x + dx), static_cast<float>(2 * y + dy));
            sum += mirn_gray(t.x, t.y, t.z);
        }
    }
    destination[(height - 1 - y) * pitch + x] = 255.0f * sum;
}
