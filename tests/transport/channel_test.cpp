// The bounded channel between the link layer's threads: what it refuses, and what it counts of it.

#include <gtest/gtest.h>

#include "transport/channel.h"

namespace Mirn::Transport {
namespace {

TEST(BoundedChannel, CountsTheItemsItRefusedForWantOfRoomOnly) {
    BoundedChannel<int> channel(2);
    EXPECT_EQ(channel.trySend(1), SendResult::Sent);
    EXPECT_EQ(channel.trySend(2), SendResult::Sent);
    EXPECT_EQ(channel.trySend(3), SendResult::Full);
    EXPECT_EQ(channel.trySend(4), SendResult::Full);
    EXPECT_EQ(channel.refusedFull(), 2u);
    EXPECT_EQ(channel.tryReceive(), 1);
    EXPECT_EQ(channel.trySend(5), SendResult::Sent);
    // A closed channel refuses too, but nothing was lost to a reader that fell behind.
    channel.close();
    EXPECT_EQ(channel.trySend(6), SendResult::Closed);
    EXPECT_EQ(channel.refusedFull(), 2u);
    EXPECT_EQ(channel.receive(), 2);
    EXPECT_EQ(channel.receive(), 5);
    EXPECT_EQ(channel.receive(), std::nullopt);
}

}  // namespace
}  // namespace Mirn::Transport
