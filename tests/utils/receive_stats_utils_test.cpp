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

TEST(ReceiveStatistics, FrameKeysAreFrameNumbersWithTheirWrapsAndAlwaysGrow) {
    struct Case {
        const char* what;
        int64_t previous;
        uint32_t frameNumber;
        int64_t key;
    };
    constexpr int64_t kWrap = 65536;
    for (const Case& c : std::initializer_list<Case>{
             {"the first frame is its number", 0, 64535, 64535},
             {"frame 0 first is a whole wrap, never the reader's start 0", 0, 0, kWrap},
             {"the next frame", 64535, 64536, 64536},
             {"a lost frame is a step of two", 64536, 64538, 64538},
             {"across the wrap", 65535, 0, kWrap},
             {"across the wrap with a gap", kWrap + 65534, 1, 2 * kWrap + 1},
             {"the same number again is a wrap later", kWrap + 7, 7, 2 * kWrap + 7},
             {"an older number (a restarted streamer) still moves forward", kWrap + 100, 50, 2 * kWrap + 50},
             {"bits above 16 of the number are ignored", 0, 0x10005, 5},
         }) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(receive_stats_utils::next_frame_key(c.previous, c.frameNumber), c.key);
    }
    // Frames finishing in order from the sender's first number, over two wraps: the key is the
    // number of frames counted from 64535 on, plus 64535.
    int64_t key = 0;
    for (uint32_t i = 0; i < 140000; ++i) {
        const int64_t next = receive_stats_utils::next_frame_key(key, (64535u + i) & 0xFFFFu);
        ASSERT_EQ(next, 64535 + static_cast<int64_t>(i));
        key = next;
    }
}

}  // namespace
}  // namespace Mirn
