#pragma once
// What the SIFT kernels share: the word layout of the 576-byte feature record (common/cuda/
// sift_feature.h, checked word for word by the host tests), the descriptor normaliser's device
// header, counter atomics, a one-channel float texture fetch and the few maths functions the
// kernels need. On the device the maths use the hardware's approximate units (no libdevice);
// on the host (tests) the standard library. atan2 is the program's own on both sides, so host
// runs bin gradients exactly as the device does.
//
// Every SIFT kernel is written so that its threads never cooperate: one thread computes one
// output (a pixel, a point, a match) from global memory and textures alone, which is what lets
// the tests run each kernel whole on the host, one thread position after another.

#include "common/cuda/kernels/cuda_prelude.h"

// Word offsets in a feature record (144 words).
enum MirnSiftWord {
    kSiftX = 0,
    kSiftY = 1,
    kSiftScale = 2,
    kSiftContrast = 3,
    kSiftEdgeRatio = 4,
    kSiftOrientation = 5,
    kSiftMatchScore = 6,
    kSiftMatchAmbiguity = 7,
    kSiftMatchIndex = 8,
    kSiftMatchX = 9,
    kSiftMatchY = 10,
    kSiftOctaveFactor = 12,
    kSiftDescriptor = 16,
    kSiftWords = 144,
};

// The descriptor normaliser as it lies in device memory: a 24-byte header, then the step codes
// and the data it points at.
struct MirnSiftNormalizer {
    int n_steps;
    int n_data;
    const int* steps;
    const float* data;
};

#if defined(__CUDA__)
MIRN_DEVICE inline unsigned mirn_atomic_add(unsigned* p, unsigned v) {
    return static_cast<unsigned>(__nvvm_atom_add_gen_i(reinterpret_cast<int*>(p), static_cast<int>(v)));
}
MIRN_DEVICE inline unsigned mirn_atomic_max(unsigned* p, unsigned v) { return __nvvm_atom_max_gen_ui(p, v); }
// A one-channel float texture with linear filtering: the value is in the first component.
MIRN_DEVICE inline float mirn_tex2d_f32(unsigned long long texture, float x, float y) {
    return mirn_tex2d(texture, x, y).x;
}
MIRN_DEVICE inline float mirn_sqrtf(float v) { return __builtin_sqrtf(v); }
MIRN_DEVICE inline float mirn_fabsf(float v) { return __builtin_fabsf(v); }
MIRN_DEVICE inline float mirn_floorf(float v) { return __builtin_floorf(v); }
MIRN_DEVICE inline float mirn_exp2f(float v) { return __nvvm_ex2_approx_f(v); }
MIRN_DEVICE inline float mirn_expf(float v) { return __nvvm_ex2_approx_f(v * 1.44269504f); }
MIRN_DEVICE inline float mirn_sinf(float v) { return __nvvm_sin_approx_f(v); }
MIRN_DEVICE inline float mirn_cosf(float v) { return __nvvm_cos_approx_f(v); }
#elif defined(MIRN_KERNELS_ON_HOST)
#include <cmath>
// The tests run one thread at a time, so plain read-modify-write is atomic enough.
inline unsigned mirn_atomic_add(unsigned* p, unsigned v) {
    const unsigned old = *p;
    *p = old + v;
    return old;
}
inline unsigned mirn_atomic_max(unsigned* p, unsigned v) {
    const unsigned old = *p;
    if (v > old) *p = v;
    return old;
}
// Supplied by the test: the texture object is whatever handle the test passed to the kernel.
float mirn_tex2d_f32(unsigned long long texture, float x, float y);
inline float mirn_sqrtf(float v) { return std::sqrt(v); }
inline float mirn_fabsf(float v) { return std::fabs(v); }
inline float mirn_floorf(float v) { return std::floor(v); }
inline float mirn_exp2f(float v) { return std::exp2(v); }
inline float mirn_expf(float v) { return std::exp(v); }
inline float mirn_sinf(float v) { return std::sin(v); }
inline float mirn_cosf(float v) { return std::cos(v); }
#endif

#if defined(__CUDA__) || defined(MIRN_KERNELS_ON_HOST)
// atan2 to about 1e-5 rad: a minimax polynomial of atan on [0, 1] and the octant folds.
MIRN_DEVICE inline float mirn_atan2f(float y, float x) {
    const float ax = mirn_fabsf(x);
    const float ay = mirn_fabsf(y);
    const float hi = ax > ay ? ax : ay;
    const float lo = ax > ay ? ay : ax;
    if (hi == 0.0f) return 0.0f;
    const float t = lo / hi;
    const float t2 = t * t;
    float r = ((((-0.0040540580f * t2 + 0.0218612288f) * t2 - 0.0559098861f) * t2 + 0.0964200441f) * t2 -
               0.1390853351f) * t2 + 0.1994653599f;
    r = ((r * t2 - 0.3332985605f) * t2 + 0.9999993329f) * t;
    if (ay > ax) r = 1.57079637f - r;
    if (x < 0.0f) r = 3.14159274f - r;
    return y < 0.0f ? -r : r;
}

// The record a per-point thread works on: slot min(counter start, maxPoints) + thread while that
// lies below min(counters[last], maxPoints), where start = 2 octave - 1 is the octave's first
// point; null past the range.
MIRN_DEVICE inline float* mirn_sift_point(float* features, const unsigned* counters, int octave, int last,
                                          int maxPoints, int thread) {
    const unsigned limit = static_cast<unsigned>(maxPoints);
    const unsigned first = counters[2 * octave - 1] < limit ? counters[2 * octave - 1] : limit;
    const unsigned end = counters[last] < limit ? counters[last] : limit;
    const unsigned point = first + static_cast<unsigned>(thread);
    return point < end ? features + static_cast<unsigned long long>(point) * kSiftWords : nullptr;
}

// Clamps an index into 0 .. n - 1 (edge pixels repeated).
MIRN_DEVICE inline int mirn_clampi(int v, int n) { return v < 0 ? 0 : (v >= n ? n - 1 : v); }
#endif
