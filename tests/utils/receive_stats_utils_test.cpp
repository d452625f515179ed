#include "utils/receive_stats_utils.h"

#include <gtest/gtest.h>

namespace Mirn {
namespace {

TEST(ReceiveStatistics, FindOrAddInterfaceAppendsOncePerKey) {
    ReceiveStatistics stats;
    const InterfaceKey a{0x0100007F, 5000, 1}, otherKind{0x0100007F, 5000, 2}, b{0x0200007F, 5000, 1};
    InterfaceReceiveStatistics& first = receive_stats_utils::findOrAddInterface(a, stats);
    first.id = 7;
    EXPECT_EQ(stats.interfaces.size(), 1u);
    EXPECT_EQ(receive_stats_utils::findOrAddInterface(a, stats).id, 7);
    EXPECT_EQ(stats.interfaces.size(), 1u);
    // Same address and port, other kind: another interface.
    InterfaceReceiveStatistics& second = receive_stats_utils::findOrAddInterface(otherKind, stats);
    EXPECT_EQ(second.id, 0);
    receive_stats_utils::findOrAddInterface(b, stats);
    ASSERT_EQ(stats.interfaces.size(), 3u);
    EXPECT_EQ(stats.interfaces[2].key, b);
    // A fresh interface has 64 zero slots, so no reader takes its frames before real ones come.
    for (const LinkFrameStats& slot : stats.interfaces[2].frames) {
        EXPECT_EQ(slot.frameKey, 0);
        EXPECT_TRUE(slot.packetInterfaces.empty());
    }
    // Copies keep everything, vectors included.
    stats.frames[63].packetInterfaces = {0, 1, -1};
    stats.frames[63].packetFlags = {true, false, true};
    const ReceiveStatistics copy = stats;
    EXPECT_EQ(copy.frames[63].packetInterfaces, stats.frames[63].packetInterfaces);
    EXPECT_EQ(copy.frames[63].packetFlags, stats.frames[63].packetFlags);
    EXPECT_EQ(copy.interfaces.size(), 3u);
}

}  // namespace
}  // namespace Mirn
