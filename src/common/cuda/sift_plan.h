#pragma once
// The host's half of a SIFT extraction, apart from any device: the coefficient tables, the layout
// of the scratch pyramid, the thread grids of the seven kernels and the order of the steps. The
// GPU path (cudasift.h) launches by these, and the tests run the same kernels on the host by the
// same grids and order, so both walk one extraction.
//
// Octaves are numbered N (level 0, the input's size) down to 1 (level N - 1, the smallest used);
// they are processed from the smallest up, so the point totals accumulate in that order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Mirn::Sift {

inline constexpr int32_t kMaxOctaves = 7;         // what the counters and the Laplace table hold
inline constexpr int32_t kCounterCount = 17;      // u32 point counters of an extraction
inline constexpr int32_t kLaplaceTableSize = 1536;  // 8 blocks of 192: octave k, level l at 192 k + 16 l
inline constexpr float kEdgeLimit = 10.0f;
inline constexpr float kScaleStep = 0.2f;

// Nine taps t = -4..4 of a Gaussian of sigma max(blur, 0.001), summing to 1.
std::array<float, 9> low_pass_taps(float blur);
// Five taps t = -2..2 of exp(-t^2), summing to 1.
std::array<float, 5> scale_down_taps();
// Writes the eight 9-tap kernels (taps 0..4 of each) of `octave` and, first, of every octave
// below it, into `table` (kLaplaceTableSize floats); octave k - 1 starts from the blur
// sqrt(blur^2 + 0.25) / 2. Octaves above kMaxOctaves are a programming error.
void fill_laplace_kernels(int32_t octave, float blur, float* table);

// One image of the pyramid: pitch in floats, offset in floats from the start of the allocation.
struct Level {
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0;
    int64_t offset = 0;
};

// One allocation: first the difference-of-Gaussian region (shared by all octaves, seven buffers
// of the octave's pitch x height), then levels 0..N, each width rounded up to 128 floats.
struct PyramidLayout {
    int32_t width = 0;
    int32_t height = 0;
    int32_t octaves = 0;
    int64_t dogFloats = 0;    // 8 x the image region
    int64_t imageFloats = 0;  // sum of pitch x height over the levels
    std::vector<Level> levels;  // N + 1; level N is allocated but never used

    int64_t totalFloats() const { return dogFloats + imageFloats; }
    const Level& octave(int32_t k) const { return levels[static_cast<size_t>(octaves - k)]; }
    float factor(int32_t k) const { return static_cast<float>(1 << (octaves - k)); }
};

// Sizes must be positive and octaves 1..kMaxOctaves (checked; a programming error otherwise).
PyramidLayout pyramid_layout(int32_t width, int32_t height, int32_t octaves);

// A launch: grid x block threads in each direction, one thread per output.
struct Grid {
    uint32_t gridX = 1;
    uint32_t gridY = 1;
    uint32_t blockX = 1;
    uint32_t blockY = 1;

    uint32_t threadsX() const { return gridX * blockX; }
    uint32_t threadsY() const { return gridY * blockY; }
};

Grid low_pass_grid(int32_t width, int32_t height);
Grid scale_down_grid(int32_t sourceWidth, int32_t sourceHeight);
Grid laplace_grid(int32_t width, int32_t height);
Grid find_points_grid(int32_t width, int32_t height);  // x over the width, y over 5 x the height
Grid point_grid(int32_t maxPoints);                    // orientations and descriptors: one thread per slot
Grid match_grid(int32_t countA);

// The steps of one extraction over an N-octave pyramid, in order: clear the counters, blur the
// input into octave N, halve down to octave 1, then for octaves 1..N (factor 2^(N - k)) the
// differences of Gaussians, detection, orientations and descriptors; last, hand the count out.
template <typename Steps>
void run_extraction(Steps& steps, int32_t octaves) {
    steps.clearCounters();
    steps.lowPass();
    for (int32_t k = octaves; k > 1; --k) steps.scaleDown(k, k - 1);
    for (int32_t k = 1; k <= octaves; ++k) {
        const float factor = static_cast<float>(1 << (octaves - k));
        steps.laplace(k);
        steps.findPoints(k, factor);
        steps.orientations(k);
        steps.descriptors(k, factor);
    }
    steps.copyCount(octaves);
}

// The counter the count word receives: the total after the orientation step of octave N, so
// that the points it added are counted like the others.
inline constexpr int32_t count_counter(int32_t octaves) { return 2 * octaves + 1; }

}  // namespace Mirn::Sift
