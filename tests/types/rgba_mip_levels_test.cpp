// The CPU-made mip levels of an RGBA picture: GL's chain of sizes, and each texel the rounded mean
// of the texels at twice its place.

#include <gtest/gtest.h>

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
        {1920, 1080, {{1920, 1080}, {960, 540}, {480, 270}, {240, 135}, {120, 67}, {60, 33}, {30, 16}, {15, 8}, {7, 4},
                      {3, 2}, {1, 1}}},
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

TEST(RgbaMipLevels, EachTexelIsTheRoundedMeanOfTheTexelsAtTwiceItsPlace) {
    // 6 x 3, every channel its own pattern: level 1 is 3 x 1 from rows 0 and 1 (row 2 is left
    // out), level 2 is 1 x 1 from texels 0 and 1 of level 1 (the third is left out).
    constexpr int32_t kW = 6, kH = 3;
    std::vector<uint8_t> picture(kW * kH * 4);
    const auto value = [](int32_t x, int32_t y, int32_t c) { return static_cast<uint8_t>(10 * x + 70 * y + 3 * c + (x == 1 ? 1 : 0)); };
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
            for (int32_t c = 0; c < 4; ++c) picture[(y * kW + x) * 4 + c] = value(x, y, c);
    std::vector<uint8_t> storage;
    std::vector<RgbaLevel> levels;
    make_rgba_levels(picture.data(), 4 * kW, kW, kH, storage, levels);
    ASSERT_EQ(levels.size(), 3u);
    for (int32_t x = 0; x < 3; ++x) {
        for (int32_t c = 0; c < 4; ++c) {
            const int32_t sum = value(2 * x, 0, c) + value(2 * x + 1, 0, c) + value(2 * x, 1, c) + value(2 * x + 1, 1, c);
            EXPECT_EQ(levels[1].pixels[4 * x + c], (sum + 2) / 4) << x << " " << c;
        }
    }
    for (int32_t c = 0; c < 4; ++c) {
        EXPECT_EQ(levels[2].pixels[c], (levels[1].pixels[c] + levels[1].pixels[4 + c] + 1) / 2) << c;
    }
    // The vector path (pairs of texels) and the single texel at a row's end agree with the same
    // rule: a wide picture with an odd level width below.
    constexpr int32_t kWide = 22;
    std::vector<uint8_t> wide(kWide * 2 * 4);
    for (size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<uint8_t>((i * 37) >> 2);
    make_rgba_levels(wide.data(), 4 * kWide, kWide, 2, storage, levels);
    ASSERT_EQ(levels[1].width, 11);
    for (int32_t x = 0; x < 11; ++x) {
        for (int32_t c = 0; c < 4; ++c) {
            const auto at = [&](int32_t px, int32_t py) { return int32_t{wide[(py * kWide + px) * 4 + c]}; };
            EXPECT_EQ(levels[1].pixels[4 * x + c], (at(2 * x, 0) + at(2 * x + 1, 0) + at(2 * x, 1) + at(2 * x + 1, 1) + 2) / 4);
        }
    }
}

}  // namespace
}  // namespace Mirn
