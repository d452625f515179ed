// The receive counter window: reordering inside the window is accepted once, anything older or
// repeated is refused, big jumps forget the past, and the last usable counters are refused.

#include <gtest/gtest.h>

#include "tunnel/replay_window.h"

namespace Mirn::Tunnel {
namespace {

TEST(ReplayWindow, AcceptsEachCounterOnceWithinTheWindow) {
    ReplayWindow w;
    EXPECT_TRUE(w.accept(0));
    EXPECT_FALSE(w.accept(0));
    EXPECT_TRUE(w.accept(5));
    EXPECT_TRUE(w.accept(3));
    EXPECT_FALSE(w.check(3));
    EXPECT_TRUE(w.check(4));  // check() never marks
    EXPECT_TRUE(w.check(4));

    const uint64_t top = 10000;
    EXPECT_TRUE(w.accept(top));
    EXPECT_TRUE(w.accept(top - ReplayWindow::kSize));       // the oldest counter still kept
    EXPECT_FALSE(w.accept(top - ReplayWindow::kSize - 1));  // one older: refused
    EXPECT_FALSE(w.accept(top - ReplayWindow::kSize));      // and no second time
    EXPECT_FALSE(w.accept(5));

    // Every counter of a shuffled run arrives exactly once.
    ReplayWindow r;
    int accepted = 0;
    for (uint64_t block = 0; block < 50; ++block) {
        for (uint64_t i = 0; i < 64; ++i) accepted += r.accept(block * 64 + (i * 37) % 64);
        for (uint64_t i = 0; i < 64; ++i) accepted += r.accept(block * 64 + i);
    }
    EXPECT_EQ(accepted, 50 * 64);

    // A jump far ahead clears the bits it passes: nothing stale is taken as seen.
    ReplayWindow j;
    EXPECT_TRUE(j.accept(64));
    EXPECT_TRUE(j.accept(64 + 64 * ReplayWindow::kWords * 3));
    EXPECT_TRUE(j.accept(64 + 64 * ReplayWindow::kWords * 3 - 64));

    ReplayWindow end;
    EXPECT_FALSE(end.accept(kRejectAfterMessages));
    EXPECT_FALSE(end.accept(~uint64_t{0}));
    EXPECT_TRUE(end.accept(kRejectAfterMessages - 1));
}

}  // namespace
}  // namespace Mirn::Tunnel
