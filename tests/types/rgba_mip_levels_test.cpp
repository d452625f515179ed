// The CPU-made mip levels of an RGBA picture: GL's chain of sizes; box means where a level halves
// exactly, bilinear samples at the texel centres where it does not.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "types/frame/rgba_mip_levels.h"

namespace Mirn {
namespace {

TEST(RgbaMipLevels, SizesFollowGlsFullChain) {
    struct Case {
        int32_t w, h;
        std::vector<std::pair<int32_t, int32_t>> sizes;
    };
    const Case cases[] = {
        {1920,
         1080,
         {{1920, 1080},
          {960, 540},
          {480, 270},
          {240, 135},
          {120, 67},
          {60, 33},
          {30, 16},
          {15, 8},
          {7, 4},
          {3, 2},
          {1, 1}}},
        {1, 1, {{1, 1}}},
        {5, 1, {{5, 1}, {2, 1}, {1, 1}}},
        {1, 6, {{1, 6}, {1, 3}, {1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(rgba_level_count(c.w, c.h), static_cast<int32_t>(c.sizes.size()));
        std::vector<uint8_t> picture(static_cast<size_t>(c.w) * c.h * 4, 7), storage;
        std::vector<RgbaLevel> levels;
        make_rgba_levels(picture.data(), 4 * c.w, c.w, c.h, storage, levels);
        ASSERT_EQ(levels.size(), c.sizes.size());
        EXPECT_EQ(levels[0].pixels, picture.data());
        for (size_t n = 0; n < levels.size(); ++n) {
            EXPECT_EQ(levels[n].width, c.sizes[n].first);
            EXPECT_EQ(levels[n].height, c.sizes[n].second);
            for (int32_t i = 0; i < 4 * levels[n].width * levels[n].height; ++i) ASSERT_EQ(levels[n].pixels[i], 7);
        }
    }
    std::vector<uint8_t> storage;
    std::vector<RgbaLevel> levels{{nullptr, 1, 1}};
    make_rgba_levels(nullptr, 0, 0, 0, storage, levels);
    EXPECT_TRUE(levels.empty());
}

// What a bilinear sample at the centre of texel (x, y) of a w x h level reads from the level
// above (aw x ah texels, 4 bytes each), in double: the rule where a side does not halve.
double bilinear_at_centre(const uint8_t* above, int32_t aw, int32_t ah, int32_t w, int32_t h, int32_t x, int32_t y,
                          int32_t c) {
    const auto tap = [](int32_t i, int32_t from, int32_t to, int32_t& a, int32_t& b, double& f) {
        const double u = std::max((i + 0.5) * from / to - 0.5, 0.0);
        a = std::min(static_cast<int32_t>(u), from - 1);
        b = std::min(a + 1, from - 1);
        f = u - a;
    };
    int32_t x0, x1, y0, y1;
    double fx, fy;
    tap(x, aw, w, x0, x1, fx);
    tap(y, ah, h, y0, y1, fy);
    const auto at = [&](int32_t px, int32_t py) { return static_cast<double>(above[(py * aw + px) * 4 + c]); };
    const double top = at(x0, y0) + fx * (at(x1, y0) - at(x0, y0));
    const double bottom = at(x0, y1) + fx * (at(x1, y1) - at(x0, y1));
    return top + fy * (bottom - top);
}

TEST(RgbaMipLevels, ExactHalvingsAreBoxMeansOtherLevelsBilinearSamplesAtTheCentre) {
    // 22 x 10: three exact halvings (11 x 5 has odd sides, so 5 x 2 and below are bilinear), with
    // the pairs of the vector path and a single texel at a row's end in the first.
    constexpr int32_t kW = 22, kH = 12;
    std::vector<uint8_t> picture(kW * kH * 4);
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>((i * 37) >> 2);
    std::vector<uint8_t> storage;
    std::vector<RgbaLevel> levels;
    make_rgba_levels(picture.data(), 4 * kW, kW, kH, storage, levels);
    ASSERT_EQ(levels.size(), 5u);  // 22x12, 11x6, 5x3, 2x1, 1x1
    for (size_t n = 1; n < levels.size(); ++n) {
        SCOPED_TRACE("level " + std::to_string(n));
        const RgbaLevel& up = levels[n - 1];
        const RgbaLevel& level = levels[n];
        const bool box = up.width == 2 * level.width && up.height == 2 * level.height;
        for (int32_t y = 0; y < level.height; ++y) {
            for (int32_t x = 0; x < level.width; ++x) {
                for (int32_t c = 0; c < 4; ++c) {
                    const int32_t actual = level.pixels[(y * level.width + x) * 4 + c];
                    if (box) {
                        const auto at = [&](int32_t px, int32_t py) {
                            return int32_t{up.pixels[(py * up.width + px) * 4 + c]};
                        };
                        EXPECT_EQ(actual, (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) +
                                           at(2 * x + 1, 2 * y + 1) + 2) /
                                              4);
                    } else {
                        const double expected =
                            bilinear_at_centre(up.pixels, up.width, up.height, level.width, level.height, x, y, c);
                        EXPECT_LE(std::abs(actual - expected), 0.5 + 1e-3) << x << "," << y << " " << c;
                    }
                }
            }
        }
    }
    // A level of 3 x 1 below one of 6 x 3 reads the middle row only (its centre lies on row 1).
    constexpr int32_t kOddW = 6, kOddH = 3;
    std::vector<uint8_t> rows(kOddW * kOddH * 4);
    for (int32_t y = 0; y < kOddH; ++y)
        for (int32_t i = 0; i < kOddW * 4; ++i) rows[(y * kOddW) * 4 + i] = static_cast<uint8_t>(y == 1 ? 200 : 10);
    make_rgba_levels(rows.data(), 4 * kOddW, kOddW, kOddH, storage, levels);
    ASSERT_EQ(levels[1].width, 3);
    ASSERT_EQ(levels[1].height, 1);
    for (int32_t i = 0; i < 3 * 4; ++i) EXPECT_EQ(levels[1].pixels[i], 200);
}

}  // namespace
}  // namespace Mirn
