// SIFT detection in one octave: extrema of the difference-of-Gaussian buffers 1..5 (scale s tests
// buffer s + 1 against s and s + 2), refined to sub-pixel position and scale, with low-contrast
// and edge-like responses dropped. One thread per pixel and scale: x over the width, y over five
// stacked copies of the rows (scale = y / height).
//
// A pixel is a candidate when its value v is below -threshold and all 26 neighbours, or above
// threshold and all of them; pixels of the first and last row and column never are (their
// clamped neighbours repeat them). The refinement is one Newton step on the quadratic model,
// H d = g with H the negated Hessian; a step leaving the cell on any axis falls back to the
// per-axis steps g / h. The edge test keeps trace^2 < edgeLimit x det of the spatial Hessian.
//
// Counters: 2 octave - 1 is the total the octave starts from, 2 octave the running total after
// detection (raised to the start before counting), 2 octave + 1 the total after orientation
// (raised here to the start too, so an octave without points carries the total on). A point
// beyond maxPoints is counted but not stored: a full list keeps the points it has whole.
#include "common/cuda/kernels/sift_device.h"

MIRN_GLOBAL void find_points_multi(const float* dog, float* features, unsigned* counters, int width, int pitch,
                                   int height, float factor, float minScale, float threshold, float scaleStep,
                                   float edgeLimit, int octave, int maxPoints) {
    const int x = MIRN_THREAD_X;
    const int stacked = MIRN_THREAD_Y;
    const unsigned start = counters[2 * octave - 1];
    if (x == 0 && stacked == 0) {
        mirn_atomic_max(&counters[2 * octave], start);
        mirn_atomic_max(&counters[2 * octave + 1], start);
    }
    if (x >= width || stacked >= 5 * height) return;
    const int s = stacked / height;
    const int y = stacked - s * height;
    if (x < 1 || y < 1 || x >= width - 1 || y >= height - 1) return;

    const int plane = pitch * height;
    const float* d1 = dog + (s + 1) * plane + y * pitch + x;
    const float* d0 = d1 - plane;
    const float* d2 = d1 + plane;
    const float v = d1[0];
    bool isMax = v > threshold;
    bool isMin = v < -threshold;
    if (!isMax && !isMin) return;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const int o = dy * pitch + dx;
            const float n0 = d0[o];
            const float n2 = d2[o];
            isMax = isMax && v > n0 && v > n2;
            isMin = isMin && v < n0 && v < n2;
            if (o != 0) {
                isMax = isMax && v > d1[o];
                isMin = isMin && v < d1[o];
            }
        }
    }
    if (!isMax && !isMin) return;

    const float gx = 0.5f * (d1[1] - d1[-1]);
    const float gy = 0.5f * (d1[pitch] - d1[-pitch]);
    const float gs = 0.5f * (d2[0] - d0[0]);
    const float hxx = 2.0f * v - d1[-1] - d1[1];
    const float hyy = 2.0f * v - d1[-pitch] - d1[pitch];
    const float hss = 2.0f * v - d0[0] - d2[0];
    const float hxy = -0.25f * (d1[pitch + 1] + d1[-pitch - 1] - d1[-pitch + 1] - d1[pitch - 1]);
    const float hxs = -0.25f * (d2[1] + d0[-1] - d2[-1] - d0[1]);
    const float hys = -0.25f * (d2[pitch] + d0[-pitch] - d2[-pitch] - d0[pitch]);

    const float trace = hxx + hyy;
    const float det = hxx * hyy - hxy * hxy;
    if (!(trace * trace < edgeLimit * det)) return;
    const float edgeRatio = trace * trace / det;

    const float cxx = hyy * hss - hys * hys;
    const float cxy = hxs * hys - hxy * hss;
    const float cxs = hxy * hys - hyy * hxs;
    const float cyy = hxx * hss - hxs * hxs;
    const float cys = hxy * hxs - hxx * hys;
    const float css = hxx * hyy - hxy * hxy;
    const float det3 = hxx * cxx + hxy * cxy + hxs * cxs;
    float ox = 1.0f, oy = 1.0f, os = 1.0f;
    if (det3 != 0.0f) {
        const float inverse = 1.0f / det3;
        ox = inverse * (cxx * gx + cxy * gy + cxs * gs);
        oy = inverse * (cxy * gx + cyy * gy + cys * gs);
        os = inverse * (cxs * gx + cys * gy + css * gs);
    }
    if (!(mirn_fabsf(ox) <= 0.5f && mirn_fabsf(oy) <= 0.5f && mirn_fabsf(os) <= 0.5f)) {
        ox = gx / hxx;
        oy = gy / hyy;
        os = gs / hss;
    }
    const float contrast = v + 0.5f * (gx * ox + gy * oy + gs * os);
    const float scale = mirn_exp2f(0.2f * static_cast<float>(s) + scaleStep * os);
    if (scale < minScale) return;

    mirn_atomic_max(&counters[2 * octave], start);
    const unsigned slot = mirn_atomic_add(&counters[2 * octave], 1u);
    if (slot >= static_cast<unsigned>(maxPoints)) return;
    float* f = features + static_cast<unsigned long long>(slot) * kSiftWords;
    f[kSiftX] = static_cast<float>(x) + ox;
    f[kSiftY] = static_cast<float>(y) + oy;
    f[kSiftScale] = scale;
    f[kSiftContrast] = contrast;
    f[kSiftEdgeRatio] = edgeRatio;
    f[kSiftOctaveFactor] = factor;
}
