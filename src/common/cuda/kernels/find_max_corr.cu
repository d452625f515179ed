// SIFT matching: for each feature of A, the best and second-best correlation (dot product of the
// descriptors) over every feature of B, each candidate taken once in order; a correlation must
// exceed 0 to count, and of equal ones the first stays best. Writes matchIndex (-1 and score 0
// without any), matchScore, matchAmbiguity = second / (best + 1e-6) and the best feature's
// position (0, 0 without one). One thread per feature of A; nothing past A's count is written.
#include "common/cuda/kernels/sift_device.h"

MIRN_GLOBAL void find_max_corr(float* a, const float* b, int countA, int countB) {
    const int i = MIRN_THREAD_X;
    if (i >= countA) return;
    float* f = a + static_cast<unsigned long long>(i) * kSiftWords;
    const float* descriptor = f + kSiftDescriptor;
    float best = 0.0f, second = 0.0f;
    int bestIndex = -1;
    for (int j = 0; j < countB; ++j) {
        const float* other = b + static_cast<unsigned long long>(j) * kSiftWords + kSiftDescriptor;
        float dot = 0.0f;
        for (int k = 0; k < 128; ++k) dot += descriptor[k] * other[k];
        if (dot > best) {
            second = best;
            best = dot;
            bestIndex = j;
        } else if (dot > second) {
            second = dot;
        }
    }
    reinterpret_cast<int*>(f)[kSiftMatchIndex] = bestIndex;
    f[kSiftMatchScore] = best;
    f[kSiftMatchAmbiguity] = second / (best + 0.000001f);
    const float* match = bestIndex >= 0 ? b + static_cast<unsigned long long>(bestIndex) * kSiftWords : nullptr;
    f[kSiftMatchX] = match != nullptr ? match[kSiftX] : 0.0f;
    f[kSiftMatchY] = match != nullptr ? match[kSiftY] : 0.0f;
}
