// The stream file reader over a corpus of damaged files (the fuzz target's checks, replayed with
// the normal build): every cut of every seed, every byte of every seed with flipped bits, and
// random multi-byte damage from a fixed seed. The clang build runs the libFuzzer target itself
// for a bounded time (label "fuzz").

#include <gtest/gtest.h>

#include <random>

#include "fuzz/traw_reader_exercise.h"
#include "processing/raw_recorder/raw_fuzz_seeds.h"

namespace Mirn {
namespace {

TEST(RawFileCorpus, SeedsAreReadWhole) {
    for (const TestUtil::SeedFile& seed : TestUtil::raw_fuzz_seeds()) {
        SCOPED_TRACE(seed.name);
        RawMemorySource source(seed.bytes.data(), static_cast<int64_t>(seed.bytes.size()));
        const RawIndex index = raw_build_index(source);
        if (seed.name == "empty_footer") {
            EXPECT_FALSE(index.usable());
        } else {
            EXPECT_TRUE(index.usable());
            EXPECT_EQ(index.fromFooter, seed.name != "unfinished");
        }
    }
}

TEST(RawFileCorpus, TruncatedAndBitFlippedFilesAreReadSafely) {
    std::mt19937 random(20240501);
    for (const TestUtil::SeedFile& seed : TestUtil::raw_fuzz_seeds()) {
        SCOPED_TRACE(seed.name);
        const std::vector<uint8_t>& good = seed.bytes;
        for (size_t cut = 0; cut <= good.size(); ++cut) {
            ASSERT_TRUE(exercise_traw_reader(good.data(), cut)) << "cut at " << cut;
        }
        for (size_t at = 0; at < good.size(); ++at) {
            for (uint8_t mask : {0x01, 0x10, 0x80, 0xFF}) {
                std::vector<uint8_t> bytes = good;
                bytes[at] ^= mask;
                ASSERT_TRUE(exercise_traw_reader(bytes.data(), bytes.size())) << "byte " << at << " ^ " << int(mask);
                }
        }
        for (int round = 0; round < 3000; ++round) {
            std::vector<uint8_t> bytes = good;
            const int flips = 1 + static_cast<int>(random() % 8);
            for (int f = 0; f < flips; ++f) bytes[random() % bytes.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
            // Sizes and counts at their extremes are the interesting values.
            if (round % 5 == 0 && bytes.size() >= 8) {
                const size_t at = random() % (bytes.size() - 7);
                const uint64_t extreme = round % 2 ? ~uint64_t{0} : uint64_t{1} << 62;
                for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<uint8_t>(extreme >> (8 * i));
            }
            bytes.resize(bytes.size() - random() % 4);
            ASSERT_TRUE(exercise_traw_reader(bytes.data(), bytes.size())) << "round " << round;
        }
    }
}

}  // namespace
}  // namespace Mirn
