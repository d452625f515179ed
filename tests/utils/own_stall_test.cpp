// Which stand-still's catch-up a moment falls in, and the drop lines that follow from it: with
// stand-stills and moments given here (no watch thread, no real stop), so that every edge of the
// rule is reached: its least and most length, the latest of several, one still going on.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "utils/own_stall.h"

namespace Mirn {
namespace {

// A moment `ms` after an origin of the steady clock's.
std::chrono::steady_clock::time_point stall_test_at(int64_t ms) {
    return std::chrono::steady_clock::time_point() + std::chrono::hours(1) + std::chrono::milliseconds(ms);
}

OwnStandStill stood(int64_t fromMs, int64_t toMs) { return {stall_test_at(fromMs), stall_test_at(toMs)}; }

TEST(OwnStallCatchUp, AMomentFallsInTheCatchUpOfTheLatestStandStillForAsLongAsItStoodWithinItsBounds) {
    struct Case {
        const char* what;
        std::vector<OwnStandStill> stalls;
        int64_t atMs;
        std::optional<int64_t> fromMs;  // the stand-still found, by its start
    };
    const Case cases[] = {
        {"none", {}, 1000, std::nullopt},
        {"only empty slots", {OwnStandStill{}, OwnStandStill{}}, 1000, std::nullopt},
        {"10 s: 9.9 s after it", {stood(0, 10000)}, 19900, 0},
        {"10 s: 10.1 s after it", {stood(0, 10000)}, 20100, std::nullopt},
        {"0.4 s: its catch-up lasts at least 2 s", {stood(0, 400)}, 2300, 0},
        {"0.4 s: not 2.1 s after it", {stood(0, 400)}, 2500, std::nullopt},
        {"60 s: its catch-up lasts at most 30 s", {stood(0, 60000)}, 89000, 0},
        {"60 s: not 31 s after it", {stood(0, 60000)}, 91000, std::nullopt},
        {"the latest of two, whatever their order", {stood(20000, 21000), stood(0, 10000)}, 21500, 20000},
        {"the latest's catch-up over, the one before's not taken", {stood(0, 10000), stood(11000, 11500)}, 14000,
         std::nullopt},
        {"one that ends after the moment is not yet one", {stood(0, 10000), stood(12000, 15000)}, 13000, 0},
        {"one that ends at the moment (still going on)", {stood(0, 3000)}, 3000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<OwnStandStill> found = catch_up_of(c.stalls.data(), c.stalls.size(), stall_test_at(c.atMs));
        ASSERT_EQ(found.has_value(), c.fromMs.has_value());
        if (found) {
            EXPECT_EQ(found->from, stall_test_at(*c.fromMs));
        }
    }
}

// One line per stand-still: its first drop is said, its later ones are not, also when the first
// came before the watch marked it (the same start, a later end); the next stand-still is said
// again, and drops with none before them are the load's.
TEST(OwnStallCatchUp, TheTellerSaysTheFirstDropOfEachCatchUpOnly) {
    using Drop = CatchUpTeller::Drop;
    CatchUpTeller teller;
    EXPECT_EQ(teller.tell(std::nullopt), Drop::ofLoad);
    EXPECT_EQ(teller.tell(stood(0, 10000)), Drop::firstOfCatchUp);
    EXPECT_EQ(teller.tell(stood(0, 10000)), Drop::ofCatchUp);
    EXPECT_EQ(teller.tell(stood(0, 10040)), Drop::ofCatchUp);  // marked by the watch meanwhile
    EXPECT_EQ(teller.tell(std::nullopt), Drop::ofLoad);
    EXPECT_EQ(teller.tell(stood(30000, 33000)), Drop::firstOfCatchUp);
    EXPECT_EQ(teller.tell(stood(30000, 33000)), Drop::ofCatchUp);
}

}  // namespace
}  // namespace Mirn
