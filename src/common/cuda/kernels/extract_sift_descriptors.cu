// SIFT descriptors of one octave's points, those the orientation step added included (slots
// min(start, maxPoints) .. min(counter 2 octave + 1, maxPoints) - 1): one thread per point samples
// a 16 x 16 grid turned by the point's orientation, spaced 0.75 x its scale, and spreads each
// sample's gradient magnitude (Gaussian weighted) over 4 x 4 cells of 8 orientation bins,
// trilinearly. The 128 values then run through the normaliser's step program, and the point's
// position and scale are taken to pixels of the input image (x factor).
#include "common/cuda/kernels/sift_device.h"

namespace {
MIRN_DEVICE inline float sift_l2(const float* v) {
    float sum = 0.0f;
    for (int i = 0; i < 128; ++i) sum += v[i] * v[i];
    return mirn_sqrtf(sum);
}

// The normaliser's program over the 128 values (codes in common/cuda/cudasift.h); data that a
// step would read past the end makes it do nothing, and a zero norm leaves the values alone.
MIRN_DEVICE inline void sift_normalize(const MirnSiftNormalizer* program, float* v, float* descriptor) {
    float norm = -1.0f;
    int cursor = 0;
    for (int step = 0; step < program->n_steps; ++step) {
        switch (program->steps[step]) {
            case 0:
                for (int i = 0; i < 128; ++i) descriptor[i] = v[i];
                norm = sift_l2(v);
                break;
            case 1: norm = sift_l2(v); break;
            case 2:
                norm = 0.0f;
                for (int i = 0; i < 128; ++i) norm += mirn_fabsf(v[i]);
                break;
            case 3:
                if (norm > 0.0f) {
                    for (int i = 0; i < 128; ++i) v[i] /= norm;
                }
                break;
            case 4:
                if (cursor < program->n_data) {
                    const float c = norm * program->data[cursor];
                    for (int i = 0; i < 128; ++i) v[i] = v[i] < -c ? -c : (v[i] > c ? c : v[i]);
                    cursor += 1;
                }
                break;
            case 5:
                if (cursor + 128 <= program->n_data) {
                    for (int i = 0; i < 128; ++i) v[i] += program->data[cursor + i];
                    cursor += 128;
                }
                break;
            case 6:
                if (cursor + 128 * 128 <= program->n_data) {
                    float product[128];
                    for (int i = 0; i < 128; ++i) {
                        float sum = 0.0f;
                        for (int j = 0; j < 128; ++j) sum += program->data[cursor + 128 * i + j] * v[j];
                        product[i] = sum;
                    }
                    for (int i = 0; i < 128; ++i) v[i] = product[i];
                }
                break;
            case 7:
                for (int i = 0; i < 128; ++i) v[i] = v[i] < 0.0f ? -mirn_sqrtf(-v[i]) : mirn_sqrtf(v[i]);
                break;
            default: break;
        }
    }
}
}  // namespace

MIRN_GLOBAL void extract_sift_descriptors(unsigned long long texture, float* features,
                                          const MirnSiftNormalizer* normalizer, unsigned* counters, float factor,
                                          int octave, int maxPoints) {
    float* f = mirn_sift_point(features, counters, octave, 2 * octave + 1, maxPoints, MIRN_THREAD_X);
    if (f == nullptr) return;
    const float x = f[kSiftX];
    const float y = f[kSiftY];
    const float scale = f[kSiftScale];
    const float angle = f[kSiftOrientation] * 0.017452778f;
    const float c = mirn_cosf(angle);
    const float s = mirn_sinf(angle);
    const float q = 0.75f * scale;

    float weights[16];
    for (int i = 0; i < 16; ++i) {
        const float d = static_cast<float>(i) - 7.5f;
        weights[i] = mirn_expf(-d * d / 128.0f);
    }
    float values[128];
    for (int i = 0; i < 128; ++i) values[i] = 0.0f;
    for (int j = 0; j < 16; ++j) {
        const float v = (static_cast<float>(j) - 7.5f) * q;
        const int cy = (j + 2) / 4 - 1;
        const float fy = (static_cast<float>(j) - 1.5f) / 4.0f - static_cast<float>(cy);
        for (int i = 0; i < 16; ++i) {
            const float u = (static_cast<float>(i) - 7.5f) * q;
            const float px = x + u * c - v * s + 0.5f;
            const float py = y + u * s + v * c + 0.5f;
            const float gx = mirn_tex2d_f32(texture, px + c, py + s) - mirn_tex2d_f32(texture, px - c, py - s);
            const float gy = mirn_tex2d_f32(texture, px - s, py + c) - mirn_tex2d_f32(texture, px + s, py - c);
            const float weight = mirn_sqrtf(gx * gx + gy * gy) * weights[i] * weights[j];
            float o = mirn_atan2f(gy, gx) * 1.273277f + 4.0f;
            o = o < 0.0f ? 0.0f : (o > 7.99999f ? 7.99999f : o);
            const int o0 = static_cast<int>(o);
            const int o1 = (o0 + 1) & 7;
            const float fo = o - static_cast<float>(o0);
            const int cx = (i + 2) / 4 - 1;
            const float fx = (static_cast<float>(i) - 1.5f) / 4.0f - static_cast<float>(cx);
            for (int dy = 0; dy < 2; ++dy) {
                if ((dy == 0 && j < 2) || (dy == 1 && j > 13)) continue;
                const float wy = dy == 0 ? 1.0f - fy : fy;
                for (int dx = 0; dx < 2; ++dx) {
                    if ((dx == 0 && i < 2) || (dx == 1 && i > 13)) continue;
                    const float wxy = weight * wy * (dx == 0 ? 1.0f - fx : fx);
                    const int base = (4 * (cy + dy) + cx + dx) * 8;
                    values[base + o0] += wxy * (1.0f - fo);
                    values[base + o1] += wxy * fo;
                }
            }
        }
    }
    sift_normalize(normalizer, values, f + kSiftDescriptor);
    f[kSiftX] = x * factor;
    f[kSiftY] = y * factor;
    f[kSiftScale] = scale * factor;
}
