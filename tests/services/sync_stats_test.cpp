// "Sync Stats" of frame pacing: the source's windows, where another capture's frames fall in
// them, and the colours handed to the draw lists.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "services/sync_stats.h"

namespace Mirn {
namespace {

PodRingbuf<double> ring_of(std::initializer_list<double> stamps) {
    PodRingbuf<double> ring(static_cast<int32_t>(stamps.size()));
    for (double s : stamps) ring.push_back(s);
    return ring;
}

TEST(SyncStats, SourceWindowsReachHalfwayToTheNeighbours) {
    PodRingbuf<double> source = ring_of({1.0, 1.1, 1.2, 1.3, 1.4});
    const SyncSourceStats s = sync_source_stats(source, 1.45);
    ASSERT_EQ(s.windows.size(), 5u);
    struct Window {
        double start, centre, end;
    };
    const Window expected[] = {{0.0, 1.0, 1.05}, {1.05, 1.1, 1.15}, {1.15, 1.2, 1.25}, {1.25, 1.3, 1.35}, {1.35, 1.4, 1.45}};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(s.windows[i].start, expected[i].start, 1e-12);
        EXPECT_DOUBLE_EQ(s.windows[i].centre, expected[i].centre);
        EXPECT_NEAR(s.windows[i].end, expected[i].end, 1e-12);
    }
    EXPECT_NEAR(s.half, 0.05, 1e-12);  // the widest inner window is 100 ms
    EXPECT_NEAR(s.meanInterval, 0.1, 1e-12);
    EXPECT_NEAR(s.intervalStdDev, 0.0, 1e-9);
    EXPECT_DOUBLE_EQ(s.first, 1.0);
    source.free();

    // Stamps closer than a millisecond still give a strip half a millisecond wide each way.
    PodRingbuf<double> dense = ring_of({2.0, 2.0001, 2.0002, 2.0003});
    EXPECT_DOUBLE_EQ(sync_source_stats(dense, 2.001).half, 0.0005);
    dense.free();
    PodRingbuf<double> none(4);
    EXPECT_TRUE(sync_source_stats(none, 1.0).windows.empty());
    none.free();
}

TEST(SyncStats, CaptureFramesAreMeasuredAgainstTheirWindows) {
    PodRingbuf<double> source = ring_of({1.0, 1.1, 1.2, 1.3, 1.4});
    const SyncSourceStats s = sync_source_stats(source, 1.45);
    // Measured: 1.12, 1.21 and 1.32 (the oldest and the newest stamp are not).
    PodRingbuf<double> capture = ring_of({1.01, 1.12, 1.21, 1.32, 1.41});
    const SyncCaptureStats c = sync_capture_stats(s, capture);
    ASSERT_EQ(c.matched, 3);
    ASSERT_EQ(c.marks.size(), 3u);
    const float offsets[] = {0.4f, 0.2f, 0.4f};            // 20, 10, 20 ms over a half of 50 ms
    const float ages[] = {0.1f / 0.45f, 0.2f / 0.45f, 0.3f / 0.45f};  // window centre since the oldest stamp
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(c.marks[i].offset, offsets[i], 1e-5);
        EXPECT_NEAR(c.marks[i].age, ages[i], 1e-5);
    }
    // Intervals after the measured frames: 90, 110, 90 ms.
    EXPECT_NEAR(c.meanInterval, 0.29 / 3, 1e-12);
    EXPECT_NEAR(c.intervalStdDev, std::sqrt((2 * 0.02 * 0.02 / 9 + 0.04 * 0.04 / 9) / 3), 1e-12);
    // Offsets 20, 10, 20 ms. The oldest frame (10 ms after the source's first) is not counted in
    // the deviation either.
    EXPECT_NEAR(c.meanOffset, 0.05 / 3, 1e-12);
    EXPECT_NEAR(c.offsetStdDev, std::sqrt((2 * 0.01 * 0.01 / 9 + 0.02 * 0.02 / 9) / 3), 1e-12);
    capture.free();
    source.free();
}

TEST(SyncStats, FramesOnAWindowEdgeOrBeforeFiveStampsAreNotMeasured) {
    PodRingbuf<double> source = ring_of({1.0, 1.1, 1.2, 1.3, 1.4});
    const SyncSourceStats s = sync_source_stats(source, 1.45);
    // The inner stamps exactly on window edges.
    PodRingbuf<double> edges = ring_of({1.0, s.windows[1].start, s.windows[2].start, s.windows[3].start, 1.3});
    const SyncCaptureStats c = sync_capture_stats(s, edges);
    EXPECT_EQ(c.matched, 0);
    EXPECT_TRUE(c.marks.empty());
    EXPECT_EQ(c.meanOffset, 0.0);  // nothing divided by zero
    EXPECT_EQ(c.offsetStdDev, 0.0);
    edges.free();

    PodRingbuf<double> four = ring_of({1.02, 1.12, 1.22, 1.32});
    EXPECT_EQ(sync_capture_stats(s, four).matched, 0);
    four.free();
    source.free();
}

TEST(SyncStats, ColoursPackWithRedInTheLowByte) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Vec4 colour;
        uint32_t packed;
    };
    const Case cases[] = {
        {{1, 0, 0, 1}, 0xFF0000FFu},
        {{0.5f, 0.25f, 1, 0}, 0x00FF3F7Fu},  // 127.5 and 63.75 truncated
        {{0, 0, 0, 0}, 0u},
        // A project file's colour outside 0 .. 1 is clamped instead of ending the program.
        {{-1, 2, nan, 1e30f}, 0xFF00FF00u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packed);
        EXPECT_EQ(pack_rgba8(c.colour), c.packed);
    }
    EXPECT_FLOAT_EQ(sync_strip_x(-1.0, 354), 0.0f);
    EXPECT_FLOAT_EQ(sync_strip_x(0.0, 354), 177.0f);
    EXPECT_FLOAT_EQ(sync_strip_x(1.0, 354), 354.0f);
}

}  // namespace
}  // namespace Mirn
