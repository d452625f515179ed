// SIFT orientation of the points one octave found (slots min(start, maxPoints) .. min(counter
// 2 octave, maxPoints) - 1): one thread per point builds the 32-bin gradient histogram of the 11 x
// 11 samples around it (Gaussian weights of the point's scale), smooths it circularly and takes
// its largest peak, interpolated, as the orientation in degrees. A second peak above 0.8 of the
// largest becomes a copy of the point in a new slot (counter 2 octave + 1; a copy beyond maxPoints
// is counted and dropped). A point without any peak keeps orientation 0.
#include "common/cuda/kernels/sift_device.h"

namespace {
MIRN_DEVICE inline float sift_peak_orientation(const float* h, int b) {
    const float left = h[(b + 31) & 31];
    const float right = h[(b + 1) & 31];
    const float degrees = (static_cast<float>(b) + 0.5f * (right - left) / (2.0f * h[b] - left - right)) * 11.25f;
    return degrees < 0.0f ? degrees + 360.0f : degrees;
}
}  // namespace

MIRN_GLOBAL void compute_orientations(unsigned long long texture, float* features, unsigned* counters, int octave,
                                      int maxPoints) {
    const int thread = MIRN_THREAD_X;
    const unsigned limit = static_cast<unsigned>(maxPoints);
    const unsigned detected = counters[2 * octave];
    if (thread == 0) mirn_atomic_max(&counters[2 * octave + 1], detected);
    float* f = mirn_sift_point(features, counters, octave, 2 * octave, maxPoints, thread);
    if (f == nullptr) return;
    const float x = f[kSiftX];
    const float y = f[kSiftY];
    const float scale = f[kSiftScale];

    float weights[11];
    for (int i = 0; i < 11; ++i) {
        const float d = static_cast<float>(i - 5);
        weights[i] = mirn_expf(-d * d / (4.5f * scale * scale));
    }
    float histogram[32];
    for (int b = 0; b < 32; ++b) histogram[b] = 0.0f;
    for (int j = 0; j < 11; ++j) {
        const float py = y - 4.5f + static_cast<float>(j);
        for (int i = 0; i < 11; ++i) {
            const float px = x - 4.5f + static_cast<float>(i);
            const float gx = mirn_tex2d_f32(texture, px + 1.0f, py) - mirn_tex2d_f32(texture, px - 1.0f, py);
            const float gy = mirn_tex2d_f32(texture, px, py + 1.0f) - mirn_tex2d_f32(texture, px, py - 1.0f);
            int bin = static_cast<int>(mirn_atan2f(gy, gx) * (16.0f / 3.1416f) + 16.5f);
            bin = bin < 0 ? 0 : (bin >= 32 ? 0 : bin);
            histogram[bin] += mirn_sqrtf(gx * gx + gy * gy) * weights[i] * weights[j];
        }
    }
    float smoothed[32];
    for (int b = 0; b < 32; ++b) {
        smoothed[b] = 6.0f * histogram[b] + 4.0f * (histogram[(b + 31) & 31] + histogram[(b + 1) & 31]) +
                      histogram[(b + 30) & 31] + histogram[(b + 2) & 31];
    }
    float best = 0.0f, second = 0.0f;
    int bestBin = -1, secondBin = -1;
    for (int b = 0; b < 32; ++b) {
        const float h = smoothed[b];
        if (!(h > smoothed[(b + 31) & 31] && h >= smoothed[(b + 1) & 31])) continue;
        if (h > best) {
            second = best;
            secondBin = bestBin;
            best = h;
            bestBin = b;
        } else if (h > second) {
            second = h;
            secondBin = b;
        }
    }
    f[kSiftOrientation] = bestBin >= 0 ? sift_peak_orientation(smoothed, bestBin) : 0.0f;
    if (secondBin < 0 || !(second > 0.8f * best)) return;
    mirn_atomic_max(&counters[2 * octave + 1], detected);
    const unsigned slot = mirn_atomic_add(&counters[2 * octave + 1], 1u);
    if (slot >= limit) return;
    float* copy = features + static_cast<unsigned long long>(slot) * kSiftWords;
    copy[kSiftX] = x;
    copy[kSiftY] = y;
    copy[kSiftScale] = scale;
    copy[kSiftContrast] = f[kSiftContrast];
    copy[kSiftEdgeRatio] = f[kSiftEdgeRatio];
    copy[kSiftOctaveFactor] = f[kSiftOctaveFactor];
    copy[kSiftOrientation] = sift_peak_orientation(smoothed, secondBin);
}
