// Fault codes, exclusive start, entity messages and the shared video-packing state.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "services/fault_handler.h"
#include "services/sources/uuid_priority_table.h"
#include "services/uuid_string_map.h"
#include "services/video_packing_state.h"

namespace Mirn {
namespace {

// Copies the published slice into a vector of its own, so a test can sort it and compare it whole.
std::vector<int32_t> active(const FaultHandler& h) {
    Slice<const int32_t> list = h.list();
    return std::vector<int32_t>(list.begin(), list.end());
}

TEST(FaultHandler, ACodeIsActiveForTheFrameAfterItWasRaised) {
    FaultHandler h = FaultHandler::New::create();
    h.raise(1);
    h.raise(1);
    h.raise(1);
    EXPECT_EQ(h.count(), 0);  // nothing published before the update
    h.update();
    EXPECT_EQ(active(h), std::vector<int32_t>{1});  // three raises, one entry
    h.update();                                     // not raised again
    EXPECT_EQ(h.count(), 0);
    // Zero is a code like the others, not a mark for "no fault".
    h.raise(0);
    h.raise(1);
    h.update();
    std::vector<int32_t> codes = active(h);
    // The order of the published codes is not part of what is tested, so they are sorted before
    // the comparison.
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<int32_t>{0, 1}));
}

TEST(FaultHandler, PluginCopyHonoursCountAndNulls) {
    FaultHandler h = FaultHandler::New::create();
    h.raise(0);
    h.raise(1);
    h.update();
    // Without a buffer the count is output only: the -7 passed in is ignored and replaced by the
    // number of active codes.
    int32_t count = -7;
    h.copyActive(&count, nullptr);
    EXPECT_EQ(count, 2);
    int32_t codes[2] = {-1, -1};
    // With a buffer the count goes in as its capacity and comes out as the number written.
    // Capacity 0 leaves both -1 marks in place; capacity 1 with two active codes fills codes[0]
    // only, with either code.
    count = 0;
    h.copyActive(&count, codes);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(codes[0], -1);
    count = 1;
    h.copyActive(&count, codes);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(codes[0] == 0 || codes[0] == 1);
    EXPECT_EQ(codes[1], -1);
    h.copyActive(nullptr, codes);  // nothing happens
}

TEST(UuidPriorityTable, HighestPriorityFirstThenAfterItsHold) {
    UuidPriorityTable t = UuidPriorityTable::New::create();
    Uuid low, high;
    // A request only queues the id and tells whether it is the current one, so both return false
    // until an update has made a choice.
    EXPECT_FALSE(t.request(&low, 1.0, 1));
    EXPECT_FALSE(t.request(&high, 2.0, 5));
    EXPECT_FALSE(low.isNil());  // fresh ids handed out and kept
    EXPECT_FALSE(high.isNil());
    const Uuid lowId = low;
    // Requests carry no clock, so the hold runs from the update that picks the id: high, with 2 s,
    // has 100.0 to 102.0.
    t.update(100.0);
    // Asking again while holding does not queue high for another turn: at 102.1 low is picked
    // despite its lower priority.
    EXPECT_TRUE(t.request(&high, 2.0, 5));
    EXPECT_FALSE(t.request(&low, 1.0, 1));
    EXPECT_EQ(low, lowId);
    t.update(101.9);  // hold of 2 s not over
    EXPECT_EQ(t.current(), high);
    t.update(102.1);
    EXPECT_EQ(t.current(), low);
    EXPECT_TRUE(t.request(&low, 1.0, 1));
    EXPECT_FALSE(t.request(&high, 2.0, 5));  // after its hold it queues again
}

TEST(UuidPriorityTable, ZeroDurationHoldsUntilTheNextUpdateAfterIt) {
    UuidPriorityTable t = UuidPriorityTable::New::create();
    Uuid a, b;
    t.request(&a, 0.0, 1);
    t.request(&b, 0.0, 1);
    t.update(10.0);
    EXPECT_EQ(t.current(), a);  // equal priorities: the first asker
    EXPECT_TRUE(t.request(&a, 0.0, 1));
    t.update(10.0);  // 0 < 0 is false: still held
    EXPECT_EQ(t.current(), a);
    t.update(10.001);
    EXPECT_EQ(t.current(), b);
}

TEST(UuidStringMap, CollectsOnceAndThroughCollapsedChildren) {
    UuidStringMap m = UuidStringMap::New::create();
    const Uuid parent = Uuid::fromHalves(1, 0), child = Uuid::fromHalves(2, 0), grandchild = Uuid::fromHalves(3, 0);
    std::map<Uuid, std::vector<Uuid>> tree = {{parent, {child}}, {child, {grandchild}}};
    // The lookup refers to the local tree, which must outlive every collect call. An id without
    // children leaves the output as it was.
    m.setChildLookup([&tree](const Uuid& id, std::vector<Uuid>* out) {
        auto it = tree.find(id);
        if (it != tree.end()) *out = it->second;
    });
    m.addError(child, "broken");
    m.addError(child, "broken");
    m.addWarning(grandchild, "careful");

    std::vector<const char*> list;
    EXPECT_TRUE(m.collectErrors(child, &list, false));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_STREQ(list[0], "broken");

    list.clear();
    EXPECT_FALSE(m.collectWarnings(parent, &list, false));  // expanded: only its own
    EXPECT_TRUE(list.empty());
    // The child in between has no warning of its own, so this also shows that the search goes down
    // two levels.
    EXPECT_TRUE(m.collectWarnings(parent, &list, true));    // collapsed: the grandchild's too
    ASSERT_EQ(list.size(), 1u);
    EXPECT_STREQ(list[0], "careful");

    list.clear();
    // Errors and warnings are kept apart: the grandchild has only a warning.
    EXPECT_FALSE(m.collectErrors(grandchild, &list, true));
    EXPECT_TRUE(list.empty());

    m.clear();  // the next engine update
    // Collapsed, the parent would still reach the child's "broken" if clear had left it.
    EXPECT_FALSE(m.collectErrors(parent, &list, true));
}

TEST(VideoPackingState, StreamerFlagRequestsAndBandwidthNumbering) {
    VideoPackingState s = VideoPackingState::New::create();
    s.setStreamerRunning(true);
    s.setStreamerRunning(false);
    EXPECT_FALSE(s.isStreamerRunning());
    s.setRequest({1760, 640});
    EXPECT_TRUE(s.isRequestPending());
    EXPECT_EQ(s.requestedSize(), (Vec2i{1760, 640}));
    s.resetRequest();
    EXPECT_FALSE(s.isRequestPending());
    EXPECT_EQ(s.requestedSize(), Vec2i());
    // The request is kept apart from the size that get returns, which stays at its default
    // throughout.
    EXPECT_EQ(s.get(), Vec2i());

    BandwidthMode mode = BandwidthMode::New::create();
    struct Case {
        int32_t set;
        int32_t stored;
        int32_t readBack;
    };
    // The stored value is 3 minus the plugin's number, and reading back reverses it: 1 is stored
    // as 2 and read as 1. A raw get is therefore not the plugin's number.
    for (const Case& c : {Case{1, 2, 1}, Case{2, 1, 2}, Case{3, 0, 3}}) {
        SCOPED_TRACE(c.set);
        bandwidth_mode_set_from_plugin(mode, c.set);
        EXPECT_EQ(mode.get(), c.stored);
        EXPECT_EQ(bandwidth_mode_for_plugin(mode, false), c.readBack);
        // With true as the second argument the plugin reads 0, whatever is stored.
        EXPECT_EQ(bandwidth_mode_for_plugin(mode, true), 0);
    }
    // The loop ended by storing 3 as 0, and numbers outside 1 to 3 must leave that value alone.
    bandwidth_mode_set_from_plugin(mode, 0);  // changes nothing
    bandwidth_mode_set_from_plugin(mode, 9);
    EXPECT_EQ(mode.get(), 0);
}

}  // namespace
}  // namespace Mirn
