/*
 * Computes on the CPU the filter weights, buffer layout and launch sizes for a SIFT image pyramid.
 * The functions keep no state; the Laplace table goes into memory the caller supplies, and the
 * rest is returned by value. Halving in pyramid_layout() and scale_down_grid() rounds down alike,
 * so a level's size and the launch that covers it agree.
 */
#include "common/cuda/sift_plan.h"

#include <algorithm>
#include <cmath>

#include "utils/checked_cast.h"
#include "utils/mirn_assert.h"

namespace Mirn::Sift {

namespace {
// Rounds up, and gives at least one block because CUDA rejects an empty grid: with 16 per block,
// 17 threads need 2 blocks and 0 still gets 1.
uint32_t blocks(int32_t threads, uint32_t perBlock) {
    const auto n = MIRN_CAST(uint32_t, std::max(threads, 0));
    return std::max<uint32_t>(1, (n + perBlock - 1) / perBlock);
}

int32_t round_up_128(int32_t v) { return (v + 127) / 128 * 128; }
}  // namespace

std::array<float, 9> low_pass_taps(float blur) {
    // The floor avoids dividing by zero; at 0.001 the outer taps vanish and the filter passes the
    // image through unchanged.
    const double s = std::max(double(blur), 0.001);
    std::array<double, 9> taps{};
    double sum = 0.0;
    for (int t = -4; t <= 4; ++t) {
        taps[size_t(t + 4)] = std::exp(-double(t * t) / (2.0 * s * s));
        sum += taps[size_t(t + 4)];
    }
    std::array<float, 9> out{};
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(taps[i] / sum);
    return out;
}

std::array<float, 5> scale_down_taps() {
    std::array<double, 5> taps{};
    double sum = 0.0;
    for (int t = -2; t <= 2; ++t) {
        taps[size_t(t + 2)] = std::exp(-double(t * t));
        sum += taps[size_t(t + 2)];
    }
    std::array<float, 5> out{};
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(taps[i] / sum);
    return out;
}

// Fills octaves `octave` down to 1, each at 192 * octave, so the first 192 floats stay untouched.
// `blur` must be below 2^-0.2 (about 0.871) for the variance at level 0 to be positive.
void fill_laplace_kernels(int32_t octave, float blur, float* table) {
    MIRN_ASSERT(octave >= 1 && octave <= kMaxOctaves);
    // Carries the blur to the next half-size image: 0.5 becomes sqrt(0.5) / 2, about 0.354.
    if (octave > 1) fill_laplace_kernels(octave - 1, std::sqrt(blur * blur + 0.25f) * 0.5f, table);
    float a = std::pow(2.0f, -0.2f);
    const float step = std::pow(2.0f, 0.2f);
    for (int32_t level = 0; level < 8; ++level) {
        // Gaussian variances add, so this is the blur still missing to reach scale `a`, which runs
        // from 2^-0.2 to 2^1.2 over the eight levels.
        const float variance = a * a - blur * blur;
        float taps[5];
        for (int t = 0; t < 5; ++t) taps[t] = std::exp(-float(t * t) / (2.0f * variance));
        // Stores half of a symmetric 9-tap filter, so the outer taps count twice in the sum.
        const float sum = taps[0] + 2.0f * (taps[1] + taps[2] + taps[3] + taps[4]);
        for (int t = 0; t < 5; ++t) table[192 * octave + 16 * level + t] = taps[t] / sum;
        a *= step;
    }
}

PyramidLayout pyramid_layout(int32_t width, int32_t height, int32_t octaves) {
    MIRN_ASSERT(octaves >= 1 && octaves <= kMaxOctaves);
    PyramidLayout layout;
    layout.width = MIRN_CAST(int32_t, MIRN_CAST(uint64_t, width));
    layout.height = MIRN_CAST(int32_t, MIRN_CAST(uint64_t, height));
    layout.octaves = octaves;
    int32_t w = width, h = height;
    // Makes octaves + 1 levels. For 640 x 480 and one octave they take 640 * 480 and 384 * 240
    // floats, 399,360 together.
    for (int32_t i = 0; i <= octaves; ++i) {
        Level level{w, h, round_up_128(std::max(w, 1)), layout.imageFloats};
        layout.imageFloats += int64_t(level.pitch) * h;
        layout.levels.push_back(level);
        w /= 2;
        h /= 2;
    }
    layout.dogFloats = 8 * layout.imageFloats;
    // Moves the images behind the difference-of-Gaussian area, whose size is known only after the
    // loop; in that example level 1 ends up at 3,194,880 + 307,200.
    for (Level& level : layout.levels) level.offset += layout.dogFloats;
    return layout;
}

Grid low_pass_grid(int32_t width, int32_t height) { return {blocks(width, 16), blocks(height, 16), 16, 16}; }
Grid scale_down_grid(int32_t sourceWidth, int32_t sourceHeight) {
    return {blocks(sourceWidth / 2, 16), blocks(sourceHeight / 2, 16), 16, 16};
}
Grid laplace_grid(int32_t width, int32_t height) { return {blocks(width, 16), blocks(height, 16), 16, 16}; }
// Five thread rows per image row: 480 rows make 2400, or 300 blocks of 8.
Grid find_points_grid(int32_t width, int32_t height) { return {blocks(width, 32), blocks(5 * height, 8), 32, 8}; }
// One thread per possible point, whatever the actual count; mirn_sift_point returns null to
// threads past the range.
Grid point_grid(int32_t maxPoints) { return {blocks(maxPoints, 64), 1, 64, 1}; }
Grid match_grid(int32_t countA) { return {blocks(countA, 32), 1, 32, 1}; }

}  // namespace Mirn::Sift
