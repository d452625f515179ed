// A network input tensor from an OpenGL colour texture: the texture resampled bilinearly to
// width x height, as one grey plane (1 channel) or R, G, B planes (3 channels) of floats in
// 0..1, NCHW order, rows not turned over. Other channel counts write nothing.
#include "common/cuda/kernels/color_math.h"

MIRN_GLOBAL void rgb_to_nchw_float(unsigned long long source, float* destination, float scaleX, float scaleY, int width,
                                   int height, int channels) {
    const int x = MIRN_THREAD_X;
    const int y = MIRN_THREAD_Y;
    if (x >= width || y >= height) return;
    const MirnFloat4 t = mirn_tex2d(source, x * scaleX, y * scaleY);
    if (channels == 1) {
        destination[y * width + x] = mirn_gray(t.x, t.y, t.z);
    } else if (channels == 3) {
        destination[y * width + x] = t.x;
        destination[(y + height) * width + x] = t.y;
        destination[(y + 2 * height) * width + x] = t.z;
    }
}
