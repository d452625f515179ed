// The very first reading of the process-wide clock is zero. Other tests of this executable read
// the clock too, so this runs in a fresh process (a death-test child re-executes the binary).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "mirn_rs_utils/time.h"

namespace {

TEST(MonotonicClockDeathTest, FirstReadingIsZero) {
    EXPECT_EXIT(
        {
            uint64_t first = mirn_rs_utils::time::now_ns();
            std::fprintf(stderr, "first=%llu\n", static_cast<unsigned long long>(first));
            std::exit(first == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "first=0");
}

}  // namespace
