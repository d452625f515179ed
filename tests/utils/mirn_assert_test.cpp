/*
 * Checks how fatal reports end a process and which values a checked numeric cast lets through.
 * Since these calls do not return, each runs in a death test's child process, where the exit
 * signal or code and the standard error text are matched. Casts that succeed run in the test
 * process itself.
 */
#include "utils/mirn_assert.h"

#include <gtest/gtest.h>

#include <csignal>

#include "utils/checked_cast.h"

namespace {

// The pattern pins position 49 in the reporting source, so moving that code breaks this
// expectation.
TEST(FatalReport, DumpCoreTrapsWithOneLine) {
    EXPECT_EXIT(dump_core_and_abort("x"), testing::KilledBySignal(SIGTRAP),
                "src/utils/mirn_assert:49 dump_core_and_abort\\(\\) \\[ABORT\\] x");
}

TEST(FatalReport, CleanExitUsesCode) {
    EXPECT_EXIT(clean_exit("Shader linking failed", 1), testing::ExitedWithCode(1),
                "src/utils/mirn_assert:69 clean_exit\\(\\) \\[EXIT\\] Shader linking failed");
}

TEST(FatalReport, AssertNamesSourceWithoutExtension) {
    EXPECT_EXIT(MIRN_ASSERT(1 + 1 == 3), testing::KilledBySignal(SIGTRAP),
                "Assertion failed: tests/utils/mirn_assert_test, [0-9]+");
}

TEST(CheckedCast, PassesAndTruncates) {
    using namespace Mirn;
    EXPECT_EQ(MIRN_CAST(i32, u64{2147483647}), 2147483647);
    // Exactly -2^31, which a float can hold; the upper limit 2147483647 cannot be held and rounds
    // to 2147483648.0f, a failing case below.
    EXPECT_EQ(MIRN_CAST(i32, -2147483648.0f), INT32_MIN);
    EXPECT_EQ(MIRN_CAST(i32, 2.9f), 2);
    EXPECT_EQ(MIRN_CAST(i32, -2.9f), -2);
    EXPECT_EQ(MIRN_CAST(u8, 255.0f), 255);
    EXPECT_EQ(MIRN_CAST(i32, 2147483647.0), 2147483647);
    EXPECT_EQ(MIRN_CAST(u64, 1.8e19), 18000000000000000000ull);
    EXPECT_EQ(MIRN_CAST(r32, 1.0e38), 1.0e38f);
    EXPECT_EQ(checked_cast_u64_to_i32(5, __FILE__, __LINE__), 5);
    EXPECT_EQ(checked_cast_f32_to_i32(-5.5f, __FILE__, __LINE__), -5);
}

TEST(CheckedCast, FailuresReportValueTypeAndSite) {
    using namespace Mirn;
    const auto trap = testing::KilledBySignal(SIGTRAP);
    EXPECT_EXIT(MIRN_CAST(i32, u64{2147483648}), trap,
                "\\[mirn_assert_test.cpp:[0-9]+\\] Unable to cast 2147483648 to i32");
    EXPECT_EXIT(MIRN_CAST(i32, 2147483648.0f), trap, "Unable to cast 2147483648.000000 to i32");
    // The range is judged before truncation: 255.5 fails although cutting its fraction would give
    // 255.
    EXPECT_EXIT(MIRN_CAST(u8, 255.5f), trap, "Unable to cast 255.500000 to u8");
    EXPECT_EXIT(MIRN_CAST(u64, int32_t{-1}), trap, "Unable to cast -1 to u64");
    EXPECT_EXIT(MIRN_CAST(i16, 40000), trap, "Unable to cast 40000 to i16");
    EXPECT_EXIT(MIRN_CAST(u32, int64_t{-3}), trap, "Unable to cast -3 to u32");
    // NaN compares false with every bound, so a check that only looks for values outside the range
    // would let it pass.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EXIT(MIRN_CAST(i32, nan), trap, "Unable to cast nan to i32");
    EXPECT_EXIT(MIRN_CAST(r32, inf), trap, "Unable to cast inf to r32");
    EXPECT_EXIT(MIRN_CAST(i64, -inf), trap, "Unable to cast -inf to i64");
    EXPECT_EXIT(MIRN_CAST(r32, 1e39), trap, "to r32");
}

}  // namespace
