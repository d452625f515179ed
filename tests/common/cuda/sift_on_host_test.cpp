// The GPU SIFT's seven kernels run whole on the host: the extraction walks the same grids and the
// same order of steps as the CUDA path (common/cuda/sift_plan.h), over host memory laid out like
// the device's pyramid, with a texture fetch that follows CUDA's linear filtering and clamped
// addressing. The pictures are drawn from one continuous function, so a moved copy is exact and
// the true motion of every point is known.

#define MIRN_KERNELS_ON_HOST 1

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "common/cuda/kernels/compute_orientations.cu"
#include "common/cuda/kernels/extract_sift_descriptors.cu"
#include "common/cuda/kernels/find_max_corr.cu"
#include "common/cuda/kernels/find_points_multi.cu"
#include "common/cuda/kernels/laplace_multi_mem.cu"
#include "common/cuda/kernels/low_pass_block.cu"
#include "common/cuda/kernels/scale_down.cu"
#include "common/cuda/sift_feature.h"
#include "common/cuda/sift_plan.h"
#include "host_texture.h"

namespace {

// A one-channel float texture over host memory: the kernels get its address as the handle.
struct HostTexture {
    const float* data = nullptr;
    int width = 0;
    int height = 0;
    int pitch = 0;

    float at(int x, int y) const {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        return data[static_cast<size_t>(y) * static_cast<size_t>(pitch) + static_cast<size_t>(x)];
    }
};

// Every thread position of the grid, one after another.
template <typename Kernel>
void run_grid(const Mirn::Sift::Grid& grid, Kernel&& kernel) {
    for (uint32_t y = 0; y < grid.threadsY(); ++y) {
        for (uint32_t x = 0; x < grid.threadsX(); ++x) {
            mirn_host_thread = {static_cast<int>(x), static_cast<int>(y)};
            kernel();
        }
    }
}

}  // namespace

float mirn_tex2d_f32(unsigned long long texture, float x, float y) {
    const HostTexture& t = *reinterpret_cast<const HostTexture*>(texture);
    const Mirn::Test::LinearTaps w = Mirn::Test::linear_taps(x, y);
    return w.mix(t.at(w.i, w.j), t.at(w.i + 1, w.j), t.at(w.i, w.j + 1), t.at(w.i + 1, w.j + 1));
}

namespace {

using Mirn::SiftFeature;
namespace Sift = Mirn::Sift;

float* words(std::vector<SiftFeature>& list) { return reinterpret_cast<float*>(list.data()); }

// The extraction of the CUDA path over host memory.
class HostSift {
public:
    HostSift(int32_t maxPoints, int32_t octaves, float initialBlur)
        : maxPoints_(maxPoints), octaves_(octaves), lowPass_(Sift::low_pass_taps(initialBlur)),
          scaleDown_(Sift::scale_down_taps()), laplace_(Sift::kLaplaceTableSize, 0.0f) {
        Sift::fill_laplace_kernels(octaves, 0.0f, laplace_.data());
        const int32_t steps[] = {1, 4, 1, 3, 0};
        steps_.assign(std::begin(steps), std::end(steps));
        data_ = {0.2f};
        normalizer_ = {static_cast<int>(steps_.size()), static_cast<int>(data_.size()), steps_.data(), data_.data()};
    }

    // Features of a width x height image whose rows lie `pitch` floats apart; `reported` gets the
    // count word. The list holds the first min(reported, maxPoints) records.
    std::vector<SiftFeature> extract(const std::vector<float>& image, int32_t width, int32_t height, int32_t pitch,
                                     float threshold, uint32_t& reported) {
        layout_ = Sift::pyramid_layout(width, height, octaves_);
        memory_.assign(static_cast<size_t>(layout_.totalFloats()), 0.0f);
        counters_.assign(Sift::kCounterCount, 0xDEADu);
        textures_.clear();
        for (int32_t i = 0; i < octaves_; ++i) {
            const Sift::Level& level = layout_.levels[static_cast<size_t>(i)];
            textures_.push_back({memory_.data() + level.offset, level.width, level.height, level.pitch});
        }
        features_.assign(static_cast<size_t>(maxPoints_), SiftFeature{});
        image_ = &image;
        width_ = width;
        height_ = height;
        pitch_ = pitch;
        threshold_ = threshold;
        Sift::run_extraction(*this, octaves_);
        reported = count_;
        features_.resize(std::min<size_t>(count_, static_cast<size_t>(maxPoints_)));
        return features_;
    }

    const std::vector<unsigned>& counters() const { return counters_; }
    const MirnSiftNormalizer& normalizer() const { return normalizer_; }

    // The steps, called by Sift::run_extraction.
    void clearCounters() { std::fill(counters_.begin(), counters_.end(), 0u); }
    void lowPass() {
        const Sift::Level& level = layout_.octave(octaves_);
        float* destination = memory_.data() + level.offset;
        run_grid(Sift::low_pass_grid(level.width, level.height), [&] {
            low_pass_block(lowPass_.data(), image_->data(), destination, level.width, level.pitch, level.height, pitch_);
        });
    }
    void scaleDown(int32_t from, int32_t to) {
        const Sift::Level& source = layout_.octave(from);
        const Sift::Level& destination = layout_.octave(to);
        run_grid(Sift::scale_down_grid(source.width, source.height), [&] {
            scale_down(scaleDown_.data(), memory_.data() + destination.offset, memory_.data() + source.offset,
                       source.width, source.pitch, source.height, destination.pitch);
        });
    }
    void laplace(int32_t octave) {
        const Sift::Level& level = layout_.octave(octave);
        run_grid(Sift::laplace_grid(level.width, level.height), [&] {
            laplace_multi_mem(memory_.data() + level.offset, memory_.data(), level.width, level.pitch, level.height,
                              octave, laplace_.data());
        });
    }
    void findPoints(int32_t octave, float factor) {
        const Sift::Level& level = layout_.octave(octave);
        run_grid(Sift::find_points_grid(level.width, level.height), [&] {
            find_points_multi(memory_.data(), words(features_), counters_.data(), level.width, level.pitch,
                              level.height, factor, 0.0f / factor, threshold_, Sift::kScaleStep, Sift::kEdgeLimit,
                              octave, maxPoints_);
        });
    }
    void orientations(int32_t octave) {
        const auto texture = reinterpret_cast<unsigned long long>(&textures_[static_cast<size_t>(octaves_ - octave)]);
        run_grid(Sift::point_grid(maxPoints_),
                 [&] { compute_orientations(texture, words(features_), counters_.data(), octave, maxPoints_); });
    }
    void descriptors(int32_t octave, float factor) {
        const auto texture = reinterpret_cast<unsigned long long>(&textures_[static_cast<size_t>(octaves_ - octave)]);
        run_grid(Sift::point_grid(maxPoints_), [&] {
            extract_sift_descriptors(texture, words(features_), &normalizer_, counters_.data(), factor, octave,
                                     maxPoints_);
        });
    }
    void copyCount(int32_t octaves) { count_ = counters_[static_cast<size_t>(Sift::count_counter(octaves))]; }

private:
    int32_t maxPoints_;
    int32_t octaves_;
    std::array<float, 9> lowPass_;
    std::array<float, 5> scaleDown_;
    std::vector<float> laplace_;
    std::vector<int32_t> steps_;
    std::vector<float> data_;
    MirnSiftNormalizer normalizer_{};

    Sift::PyramidLayout layout_;
    std::vector<float> memory_;
    std::vector<unsigned> counters_;
    std::vector<HostTexture> textures_;
    std::vector<SiftFeature> features_;
    const std::vector<float>* image_ = nullptr;
    int32_t width_ = 0, height_ = 0, pitch_ = 0;
    float threshold_ = 0;
    unsigned count_ = 0;
};

// A scene of elongated Gaussian spots, bars and a soft ramp on a grey ground, defined everywhere,
// in the grey scale of the detector's input (0 .. 1020).
struct Scene {
    struct Spot {
        float x, y, c, s, a, b, amplitude;
    };
    std::vector<Spot> spots;

    explicit Scene(uint32_t seed, float width, float height, int count) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        for (int i = 0; i < count; ++i) {
            const float angle = u(random) * 3.14159265f;
            const float size = 1.5f + 5.0f * u(random) * u(random);
            const float stretch = 1.0f + 2.0f * u(random);
            const float sign = u(random) < 0.5f ? -1.0f : 1.0f;
            spots.push_back({-40.0f + (width + 80.0f) * u(random), -40.0f + (height + 80.0f) * u(random),
                             std::cos(angle), std::sin(angle), size * stretch, size,
                             sign * (120.0f + 280.0f * u(random))});
        }
    }

    float operator()(float x, float y) const {
        float v = 480.0f + 0.3f * x - 0.2f * y;
        for (const Spot& s : spots) {
            const float dx = x - s.x, dy = y - s.y;
            const float u = (s.c * dx + s.s * dy) / s.a;
            const float w = (-s.s * dx + s.c * dy) / s.b;
            const float r = u * u + w * w;
            if (r < 30.0f) v += s.amplitude * std::exp(-0.5f * r);
        }
        return v;
    }
};

// The motion of the second picture: p' = R(angle) (p - centre) + centre + shift.
struct Motion {
    float angle, cx, cy, tx, ty;
    void apply(float x, float y, float& ox, float& oy) const {
        const float c = std::cos(angle), s = std::sin(angle);
        ox = c * (x - cx) - s * (y - cy) + cx + tx;
        oy = s * (x - cx) + c * (y - cy) + cy + ty;
    }
    void invert(float x, float y, float& ox, float& oy) const {
        const float c = std::cos(angle), s = std::sin(angle);
        const float px = x - cx - tx, py = y - cy - ty;
        ox = c * px + s * py + cx;
        oy = -s * px + c * py + cy;
    }
};

// Samples the scene at pixel centres (x, y integer), seen through the inverse of the motion.
std::vector<float> render(const Scene& scene, int width, int height, int pitch, const Motion* motion) {
    std::vector<float> image(static_cast<size_t>(pitch) * static_cast<size_t>(height), -1.0f);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float sx = float(x), sy = float(y);
            if (motion != nullptr) motion->invert(float(x), float(y), sx, sy);
            image[static_cast<size_t>(y * pitch + x)] = scene(sx, sy);
        }
    }
    return image;
}

float norm(const SiftFeature& f) {
    float sum = 0.0f;
    for (float v : f.descriptor) sum += v * v;
    return std::sqrt(sum);
}

// Runs the matching kernel: every feature of a against all of b.
void match_on_host(std::vector<SiftFeature>& a, const std::vector<SiftFeature>& b) {
    std::vector<SiftFeature> copy = b;
    run_grid(Sift::match_grid(static_cast<int32_t>(a.size())), [&] {
        find_max_corr(words(a), words(copy), static_cast<int>(a.size()), static_cast<int>(copy.size()));
    });
}

TEST(SiftRecord, LayoutIsTheKernelsWordForWord) {
    static_assert(sizeof(SiftFeature) == 576);
    static_assert(sizeof(MirnSiftNormalizer) == 24);
    EXPECT_EQ(offsetof(SiftFeature, x) / 4, size_t(kSiftX));
    EXPECT_EQ(offsetof(SiftFeature, y) / 4, size_t(kSiftY));
    EXPECT_EQ(offsetof(SiftFeature, scale) / 4, size_t(kSiftScale));
    EXPECT_EQ(offsetof(SiftFeature, contrast) / 4, size_t(kSiftContrast));
    EXPECT_EQ(offsetof(SiftFeature, edgeRatio) / 4, size_t(kSiftEdgeRatio));
    EXPECT_EQ(offsetof(SiftFeature, orientation) / 4, size_t(kSiftOrientation));
    EXPECT_EQ(offsetof(SiftFeature, matchScore) / 4, size_t(kSiftMatchScore));
    EXPECT_EQ(offsetof(SiftFeature, matchAmbiguity) / 4, size_t(kSiftMatchAmbiguity));
    EXPECT_EQ(offsetof(SiftFeature, matchIndex) / 4, size_t(kSiftMatchIndex));
    EXPECT_EQ(offsetof(SiftFeature, matchX) / 4, size_t(kSiftMatchX));
    EXPECT_EQ(offsetof(SiftFeature, matchY) / 4, size_t(kSiftMatchY));
    EXPECT_EQ(offsetof(SiftFeature, octaveFactor) / 4, size_t(kSiftOctaveFactor));
    EXPECT_EQ(offsetof(SiftFeature, descriptor) / 4, size_t(kSiftDescriptor));
    EXPECT_EQ(sizeof(SiftFeature) / 4, size_t(kSiftWords));
}

TEST(SiftTables, TapsAndPyramidLayout) {
    const std::array<float, 9> low = Sift::low_pass_taps(1.0f);
    float sum = 0.0f;
    for (float t : low) sum += t;
    EXPECT_NEAR(sum, 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(low[0], low[8]);
    EXPECT_NEAR(low[4] / low[5], std::exp(0.5f), 1e-5f);
    const std::array<float, 5> down = Sift::scale_down_taps();
    EXPECT_NEAR(down[2] / down[3], std::exp(1.0f), 1e-5f);

    // Octave 5 of blur 0: level l has sigma 2^(0.2 (l - 1)); each kernel sums to 1 over 9 taps.
    std::vector<float> table(Sift::kLaplaceTableSize, 0.0f);
    Sift::fill_laplace_kernels(5, 0.0f, table.data());
    for (int32_t octave = 1; octave <= 5; ++octave) {
        for (int32_t level = 0; level < 8; ++level) {
            const float* t = table.data() + 192 * octave + 16 * level;
            EXPECT_NEAR(t[0] + 2 * (t[1] + t[2] + t[3] + t[4]), 1.0f, 1e-5f);
        }
    }
    const float variance = std::pow(2.0f, -0.4f);
    EXPECT_NEAR(table[192 * 5 + 1] / table[192 * 5], std::exp(-1.0f / (2 * variance)), 1e-5f);
    // Octave 4 starts from blur 0.25: variance a^2 - 0.0625.
    EXPECT_NEAR(table[192 * 4 + 1] / table[192 * 4], std::exp(-1.0f / (2 * (variance - 0.0625f))), 1e-5f);
    for (size_t i = 0; i < 192; ++i) EXPECT_EQ(table[i], 0.0f);

    // Odd sizes halve by integer division; widths round up to 128 floats; the images follow the
    // eight-fold difference-of-Gaussian region.
    const Sift::PyramidLayout layout = Sift::pyramid_layout(301, 201, 3);
    ASSERT_EQ(layout.levels.size(), 4u);
    EXPECT_EQ(layout.levels[1].width, 150);
    EXPECT_EQ(layout.levels[1].height, 100);
    EXPECT_EQ(layout.levels[3].width, 37);
    EXPECT_EQ(layout.levels[0].pitch, 384);
    EXPECT_EQ(layout.levels[1].pitch, 256);
    EXPECT_EQ(layout.imageFloats, 384 * 201 + 256 * 100 + 128 * 50 + 128 * 25);
    EXPECT_EQ(layout.dogFloats, 8 * layout.imageFloats);
    EXPECT_EQ(layout.levels[0].offset, layout.dogFloats);
    EXPECT_EQ(layout.octave(3).width, 301);
    EXPECT_EQ(layout.octave(1).width, 75);
    EXPECT_EQ(layout.factor(1), 4.0f);
}

TEST(SiftMaths, Atan2FollowsTheLibrary) {
    float worst = 0.0f;
    for (int i = 0; i < 720; ++i) {
        const double a = -3.14159265 + i * (2 * 3.14159265 / 720) + 1e-4;
        for (const float r : {1e-3f, 1.0f, 700.0f}) {
            const float y = r * float(std::sin(a)), x = r * float(std::cos(a));
            worst = std::max(worst, std::fabs(mirn_atan2f(y, x) - std::atan2(y, x)));
        }
    }
    EXPECT_LT(worst, 2e-5f);
    EXPECT_EQ(mirn_atan2f(0.0f, 0.0f), 0.0f);
}

TEST(SiftNormalizer, ClipAtTwoTenthsThenUnitLength) {
    std::vector<float> v(128, 1.0f);
    v[0] = 100.0f;
    std::vector<float> out(128, -5.0f);
    const int32_t steps[] = {1, 4, 1, 3, 0};
    const float data[] = {0.2f};
    const MirnSiftNormalizer program{5, 1, steps, data};
    sift_normalize(&program, v.data(), out.data());
    // |v| = sqrt(10000 + 127) = 100.63; clip at 20.13; then unit length.
    const float clip = 0.2f * std::sqrt(10127.0f);
    const float length = std::sqrt(clip * clip + 127.0f);
    EXPECT_NEAR(out[0], clip / length, 1e-5f);
    EXPECT_NEAR(out[1], 1.0f / length, 1e-6f);

    // L1 norm, offsets, signed square roots; steps whose data would run past the end do nothing;
    // without a write step the descriptor is left alone.
    std::vector<float> w(128, 4.0f);
    w[1] = -9.0f;
    std::vector<float> offsets(128, 1.0f);
    const int32_t more[] = {5, 7, 2, 3, 4, 0};
    const MirnSiftNormalizer second{6, 128, more, offsets.data()};
    sift_normalize(&second, w.data(), out.data());
    const float l1 = 127 * std::sqrt(5.0f) + std::sqrt(8.0f);
    EXPECT_NEAR(out[0], std::sqrt(5.0f) / l1, 1e-6f);
    EXPECT_NEAR(out[1], -std::sqrt(8.0f) / l1, 1e-6f);
    std::vector<float> untouched(128, -5.0f);
    const int32_t noWrite[] = {1, 3};
    const MirnSiftNormalizer third{2, 0, noWrite, nullptr};
    sift_normalize(&third, w.data(), untouched.data());
    EXPECT_EQ(untouched[0], -5.0f);
}

// Unit descriptors in random directions; positions tell the features apart.
std::vector<SiftFeature> random_features(int count, uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<float> n(0.0f, 1.0f);
    std::vector<SiftFeature> list(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        SiftFeature& f = list[static_cast<size_t>(i)];
        f.x = float(i);
        f.y = float(100 + i);
        for (float& v : f.descriptor) v = std::fabs(n(random));
        const float length = norm(f);
        for (float& v : f.descriptor) v /= length;
    }
    return list;
}

TEST(SiftMatch, EveryFeatureOfBIsACandidateOnce) {
    // For B of 20 and of 45 features (one partial tile of 32, and a remainder past a full tile),
    // each feature of A is a noisy copy of one feature of B, the last ones included: the copy is
    // found, its position taken, and the ambiguity comes from another feature, not from the same
    // one counted twice.
    for (const int countB : {20, 45}) {
        SCOPED_TRACE(countB);
        const std::vector<SiftFeature> b = random_features(countB, 7);
        std::vector<SiftFeature> a;
        for (int j : {countB - 1, countB - 2, 0, 33 % countB}) {
            SiftFeature f = b[static_cast<size_t>(j)];
            f.descriptor[j % 128] += 0.05f;
            const float length = norm(f);
            for (float& v : f.descriptor) v /= length;
            a.push_back(f);
        }
        match_on_host(a, b);
        const int expected[] = {countB - 1, countB - 2, 0, 33 % countB};
        for (size_t i = 0; i < a.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(a[i].matchIndex, expected[i]);
            EXPECT_GT(a[i].matchScore, 0.99f);
            EXPECT_LT(a[i].matchAmbiguity, 0.9f);
            EXPECT_EQ(a[i].matchX, b[static_cast<size_t>(expected[i])].x);
            EXPECT_EQ(a[i].matchY, b[static_cast<size_t>(expected[i])].y);
        }
    }
}

TEST(SiftMatch, TiesKeepTheFirstAndNothingPositiveGivesNoMatch) {
    std::vector<SiftFeature> b = random_features(3, 9);
    b[2] = b[1];
    b[2].x = 77.0f;
    std::vector<SiftFeature> a = {b[1]};
    match_on_host(a, b);
    EXPECT_EQ(a[0].matchIndex, 1);
    EXPECT_NEAR(a[0].matchAmbiguity, 1.0f, 1e-5f);

    // Descriptors opposite to all of B: no correlation above 0.
    SiftFeature negative = b[0];
    for (float& v : negative.descriptor) v = -v;
    negative.matchIndex = 5;
    std::vector<SiftFeature> c = {negative};
    match_on_host(c, b);
    EXPECT_EQ(c[0].matchIndex, -1);
    EXPECT_EQ(c[0].matchScore, 0.0f);
    EXPECT_EQ(c[0].matchAmbiguity, 0.0f);
}

TEST(SiftExtraction, AFlatImageHasNoPoints) {
    HostSift sift(1024, 5, 1.0f);
    const int width = 200, height = 150, pitch = 224;
    const std::vector<float> flat(static_cast<size_t>(pitch * height), 500.0f);
    uint32_t reported = 99;
    const std::vector<SiftFeature> features = sift.extract(flat, width, height, pitch, 2.0f, reported);
    EXPECT_EQ(reported, 0u);
    EXPECT_TRUE(features.empty());
    // The totals carry through every octave.
    for (int32_t counter = 1; counter <= 11; ++counter) EXPECT_EQ(sift.counters()[size_t(counter)], 0u);
}

// Mutual matches of a against b, filtered as the keyframes filter them (score above 0.95,
// ambiguity below 0.95, both ways).
std::vector<std::pair<size_t, size_t>> mutual_matches(std::vector<SiftFeature>& a, std::vector<SiftFeature>& b) {
    match_on_host(a, b);
    match_on_host(b, a);
    std::vector<std::pair<size_t, size_t>> out;
    for (size_t i = 0; i < a.size(); ++i) {
        const int j = a[i].matchIndex;
        if (j < 0 || j >= int(b.size())) continue;
        const SiftFeature& back = b[static_cast<size_t>(j)];
        if (a[i].matchScore > 0.95f && a[i].matchAmbiguity < 0.95f && back.matchScore > 0.95f &&
            back.matchAmbiguity < 0.95f && back.matchIndex == int(i)) {
            out.emplace_back(i, static_cast<size_t>(j));
        }
    }
    return out;
}

TEST(SiftExtraction, MatchesOfAMovedCopyFollowTheMotion) {
    const int width = 480, height = 360, pitch = 512;
    const Scene scene(3, float(width), float(height), 420);
    const Motion motion{30.0f * 3.14159265f / 180.0f, width / 2.0f, height / 2.0f, 7.0f, 3.0f};
    const std::vector<float> first = render(scene, width, height, pitch, nullptr);
    const std::vector<float> second = render(scene, width, height, pitch, &motion);

    HostSift sift(1024, 5, 1.0f);
    uint32_t reportedA = 0, reportedB = 0;
    std::vector<SiftFeature> a = sift.extract(first, width, height, pitch, 8.0f, reportedA);
    std::vector<SiftFeature> b = sift.extract(second, width, height, pitch, 8.0f, reportedB);
    ASSERT_GT(a.size(), 100u);
    ASSERT_GT(b.size(), 100u);
    for (const SiftFeature& f : a) {
        ASSERT_GE(f.x, 0.0f);
        ASSERT_LT(f.x, float(width));
        ASSERT_GE(f.y, 0.0f);
        ASSERT_LT(f.y, float(height));
        ASSERT_GE(f.orientation, 0.0f);
        ASSERT_LT(f.orientation, 360.0f);
        ASSERT_NEAR(norm(f), 1.0f, 1e-3f);
    }

    // The count includes the points the orientation step added: copies of a point with a second
    // orientation lie in the list too.
    EXPECT_EQ(reportedB, sift.counters()[size_t(Sift::count_counter(5))]);
    EXPECT_GT(sift.counters()[11], sift.counters()[10]);
    const size_t copies = size_t(std::count_if(b.begin(), b.end(), [&](const SiftFeature& f) {
        return std::count_if(b.begin(), b.end(), [&](const SiftFeature& g) { return g.x == f.x && g.y == f.y; }) > 1;
    }));
    EXPECT_GT(copies, 0u);

    const std::vector<std::pair<size_t, size_t>> matches = mutual_matches(a, b);
    ASSERT_GE(matches.size(), 40u);
    size_t good = 0;
    for (const auto& [i, j] : matches) {
        float x = 0, y = 0;
        motion.apply(a[i].x, a[i].y, x, y);
        if (std::hypot(x - b[j].x, y - b[j].y) < 1.0f) ++good;
    }
    EXPECT_GE(double(good), 0.9 * double(matches.size()))
        << good << " of " << matches.size() << " mutual matches within 1 px; points " << a.size() << ", " << b.size();
}

TEST(SiftExtraction, ABlobIsFoundWhereItIsInInputPixels) {
    // One round bright blob (sigma 3) at a fractional position on a flat ground, for each pitch
    // of the input rows: the strongest point lies on its centre, in pixels of the input.
    const int width = 160, height = 120;
    for (const int pitch : {160, 200}) {
        SCOPED_TRACE(pitch);
        std::vector<float> image(static_cast<size_t>(pitch * height), 0.0f);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const float dx = float(x) - 70.3f, dy = float(y) - 50.6f;
                image[static_cast<size_t>(y * pitch + x)] = 300.0f + 500.0f * std::exp(-(dx * dx + dy * dy) / 18.0f);
            }
        }
        HostSift sift(1024, 5, 1.0f);
        uint32_t reported = 0;
        const std::vector<SiftFeature> features = sift.extract(image, width, height, pitch, 2.0f, reported);
        ASSERT_FALSE(features.empty());
        const auto strongest = std::max_element(features.begin(), features.end(), [](const auto& l, const auto& r) {
            return std::fabs(l.contrast) < std::fabs(r.contrast);
        });
        EXPECT_NEAR(strongest->x, 70.3f, 0.3f);
        EXPECT_NEAR(strongest->y, 50.6f, 0.3f);
        EXPECT_GT(strongest->scale, 2.0f);
    }
}

TEST(SiftExtraction, ACrowdedImageKeepsItsFirstPointsWholeAndCountsTheRest) {
    // With eight slots the extraction finds many more points: it reports them all, and the eight it
    // stores are complete features (positions in the image, unit descriptors), not a last slot
    // written over by every further point.
    const int width = 240, height = 180, pitch = 256;
    const Scene scene(5, float(width), float(height), 200);
    const std::vector<float> image = render(scene, width, height, pitch, nullptr);
    HostSift full(1024, 4, 1.0f);
    uint32_t all = 0;
    const std::vector<SiftFeature> reference = full.extract(image, width, height, pitch, 8.0f, all);
    ASSERT_GT(all, 20u);

    HostSift small(8, 4, 1.0f);
    uint32_t reported = 0;
    const std::vector<SiftFeature> kept = small.extract(image, width, height, pitch, 8.0f, reported);
    ASSERT_EQ(kept.size(), 8u);
    EXPECT_GE(reported, 9u);
    for (const SiftFeature& f : kept) {
        EXPECT_GE(f.x, 0.0f);
        EXPECT_LT(f.x, float(width));
        EXPECT_NEAR(norm(f), 1.0f, 1e-3f);
        // Each kept point is one of the points the roomy run found, with the same descriptor.
        const auto same = std::find_if(reference.begin(), reference.end(), [&](const SiftFeature& r) {
            return r.x == f.x && r.y == f.y && r.orientation == f.orientation;
        });
        ASSERT_NE(same, reference.end()) << f.x << ", " << f.y;
        EXPECT_EQ(std::memcmp(same->descriptor, f.descriptor, sizeof(f.descriptor)), 0);
    }
}

}  // namespace
