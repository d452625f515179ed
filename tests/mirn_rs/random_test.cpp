#include "mirn_rs/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace mirn_rs::random;

TEST(Random, SixtyFourWordsPerBlock) {
    // Start from a fresh thread so the block boundary is known.
    std::thread([] {
        EXPECT_EQ(blocks_made_on_this_thread(), 0u);
        for (int i = 0; i < 64; ++i) random_u32();
        EXPECT_EQ(blocks_made_on_this_thread(), 1u);
        random_u32();
        EXPECT_EQ(blocks_made_on_this_thread(), 2u);
    }).join();
}

TEST(Random, U64StraddlesABlockBoundary) {
    std::thread([] {
        for (int i = 0; i < 63; ++i) random_u32();
        EXPECT_EQ(blocks_made_on_this_thread(), 1u);
        random_u64();  // last word of block one, first word of block two
        EXPECT_EQ(blocks_made_on_this_thread(), 2u);
        for (int i = 0; i < 63; ++i) random_u32();
        EXPECT_EQ(blocks_made_on_this_thread(), 2u);
        random_u64();  // no word left: two words of a new block
        EXPECT_EQ(blocks_made_on_this_thread(), 3u);
        for (int i = 0; i < 62; ++i) random_u32();
        EXPECT_EQ(blocks_made_on_this_thread(), 3u);
    }).join();
}

TEST(Random, FloatsStayBelowOneOnTheirGrid) {
    float lowest = 1, highest = 0;
    for (int i = 0; i < 200000; ++i) {
        float f = random_f32();
        ASSERT_GE(f, 0.0f);
        ASSERT_LT(f, 1.0f);
        // Every value is a whole multiple of 2^-24.
        float steps = f * 16777216.0f;
        ASSERT_EQ(steps, std::floor(steps));
        lowest = std::min(lowest, f);
        highest = std::max(highest, f);
    }
    EXPECT_LT(lowest, 0.001f);
    EXPECT_GT(highest, 0.999f);
}

TEST(Random, BitsAreBalancedAndThreadsIndependent) {
    // Each of the 64 bits is set in about half of the draws (10000 draws: 5000 +- 6 sigma).
    std::vector<int> set_count(64, 0);
    for (int i = 0; i < 10000; ++i) {
        uint64_t v = random_u64();
        for (int b = 0; b < 64; ++b) set_count[b] += (v >> b) & 1;
    }
    for (int b = 0; b < 64; ++b) {
        SCOPED_TRACE(b);
        EXPECT_NEAR(set_count[b], 5000, 300);
    }
    std::vector<uint64_t> a, b;
    std::thread ta([&] { for (int i = 0; i < 100; ++i) a.push_back(random_u64()); });
    std::thread tb([&] { for (int i = 0; i < 100; ++i) b.push_back(random_u64()); });
    ta.join();
    tb.join();
    EXPECT_NE(a, b);
    std::set<uint64_t> all(a.begin(), a.end());
    all.insert(b.begin(), b.end());
    EXPECT_EQ(all.size(), 200u);
}

TEST(Random, KeepsGoingPastReseeding) {
    std::thread([] {
        // 64 KiB is 64 blocks of 256 bytes; run well past several re-seeds.
        std::set<uint32_t> distinct;
        for (int i = 0; i < 64 * 64 * 5; ++i) distinct.insert(random_u32());
        EXPECT_EQ(blocks_made_on_this_thread(), 64u * 5);
        EXPECT_GT(distinct.size(), 64u * 64 * 5 - 10);
    }).join();
}

}  // namespace
