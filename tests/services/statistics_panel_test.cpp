// What the "Performance Metrics" panel computes: timing summaries, a capture's rate and rate
// curve from its frame-time history, and the frame graph's scale and pixels.

#include <gtest/gtest.h>

#include <cmath>

#include "services/statistics_panel.h"

namespace Mirn {
namespace {

// A ring as the image transfers make them: 200 stamps of the creation time, then arrivals.
PodRingbuf<double> stamps_from(double created, const std::vector<double>& arrivals, int32_t length = 200) {
    PodRingbuf<double> ring(length, created);
    for (double t : arrivals) ring.push_back(t);
    return ring;
}

Rgb8 pixel(const Bitmap& bitmap, int32_t x, int32_t row) {
    const Slice<const unsigned char> bytes = bitmap.bytes();
    const unsigned char* p = bytes.data + (row * bitmap.size().x + x) * 3;
    return Rgb8(p[0], p[1], p[2]);
}

std::string text(Rgb8 c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

TEST(StatisticsPanel, SummariesAreMeanMaxAndPopulationDeviation) {
    struct Case {
        std::vector<double> values;
        double mean, max, stdDev;
    };
    const Case cases[] = {
        {{}, 0, 0, 0},
        {{0.005}, 0.005, 0.005, 0},
        {{1, 2, 3, 4}, 2.5, 4, std::sqrt(1.25)},
        {{2, 4, 4, 4, 5, 5, 7, 9}, 5, 9, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values.size());
        const TimingSummary s = summarize_timings(c.values);
        EXPECT_DOUBLE_EQ(s.mean, c.mean);
        EXPECT_DOUBLE_EQ(s.max, c.max);
        EXPECT_NEAR(s.stdDev, c.stdDev, 1e-12);
    }
    PodRingbuf<FrameTimings> history(4);
    for (double draw : {0.001, 0.003}) {
        FrameTimings t;
        t.draw = draw;
        history.push_back(t);
    }
    const TimingSummary draw = summarize_history(history, &FrameTimings::draw);
    EXPECT_DOUBLE_EQ(draw.mean, 0.002);
    EXPECT_DOUBLE_EQ(draw.max, 0.003);
    EXPECT_NEAR(draw.stdDev, 0.001, 1e-15);
    EXPECT_EQ(summarize_history(history, &FrameTimings::update).max, 0.0);
    history.free();
}

TEST(StatisticsPanel, StalledCaptureShowsItsLastTenIntervalsAndAFallingCurve) {
    std::vector<double> arrivals;
    for (int k = 1; k <= 20; ++k) arrivals.push_back(100.0 + 0.04 * k);  // 25 fps
    PodRingbuf<double> ring = stamps_from(100.0, arrivals);
    const double newest = arrivals.back();

    const CaptureRate stalled = capture_rate(ring, newest + 2.0);
    EXPECT_NEAR(stalled.fps, 25.0, 1e-9);
    ASSERT_EQ(stalled.curve.size(), 21u);  // twenty intervals (the creation stamps repeat), then the stall
    EXPECT_NEAR(stalled.curve.front(), 25.0f, 1e-3);
    EXPECT_NEAR(stalled.curve[19], 25.0f, 1e-3);
    EXPECT_FLOAT_EQ(stalled.curve.back(), 0.5f);
    EXPECT_NEAR(stalled.curveMax, 25.0f, 1e-3);  // the stall value does not set the scale

    const CaptureRate live = capture_rate(ring, newest + 0.05);
    EXPECT_EQ(live.curve.size(), 20u);
    EXPECT_NEAR(live.curve.back(), 25.0f, 1e-3);
    ring.free();
}

TEST(StatisticsPanel, RateCountsOnlyTheLastTenIntervals) {
    // A slow start, then ten intervals alternating 20 ms and 60 ms: 10 frames in 0.4 s.
    std::vector<double> arrivals{1.0, 2.0, 3.0};
    double t = 3.0;
    for (int k = 0; k < 10; ++k) arrivals.push_back(t += (k % 2 == 0 ? 0.02 : 0.06));
    PodRingbuf<double> ring = stamps_from(0.5, arrivals);
    EXPECT_NEAR(capture_rate(ring, t).fps, 25.0, 1e-9);
    ring.free();
}

TEST(StatisticsPanel, ShortAndFrozenHistories) {
    // Four stamps: three intervals give the rate; the curve keeps at most three values.
    PodRingbuf<double> shortRing(8);
    for (double s : {0.0, 0.1, 0.2, 0.3}) shortRing.push_back(s);
    const CaptureRate fewer = capture_rate(shortRing, 1.3);
    EXPECT_NEAR(fewer.fps, 10.0, 1e-9);
    ASSERT_EQ(fewer.curve.size(), 3u);  // 10, 10, 10 and the stall value 1: the oldest went
    EXPECT_NEAR(fewer.curve[0], 10.0f, 1e-4);
    EXPECT_FLOAT_EQ(fewer.curve[2], 1.0f);
    shortRing.free();

    PodRingbuf<double> single(4);
    single.push_back(5.0);
    const CaptureRate one = capture_rate(single, 9.0);
    EXPECT_TRUE(one.curve.empty());
    EXPECT_EQ(one.fps, 0.0);
    single.free();

    PodRingbuf<double> frozen = stamps_from(7.0, {});  // delivered nothing since its creation
    const CaptureRate none = capture_rate(frozen, 8.0);
    EXPECT_EQ(none.fps, 0.0);  // no division by a zero span
    ASSERT_EQ(none.curve.size(), 1u);
    EXPECT_FLOAT_EQ(none.curve[0], 1.0f);
    frozen.free();

    PodRingbuf<double> empty(4);
    EXPECT_TRUE(capture_rate(empty, 1.0).curve.empty());
    empty.free();
}

PodRingbuf<FrameTimings> history_of(std::initializer_list<FrameTimings> entries, int32_t capacity = 8) {
    PodRingbuf<FrameTimings> h(capacity);
    for (const FrameTimings& t : entries) h.push_back(t);
    return h;
}

FrameTimings timings(double frame, double update, double draw, double encode, double gui) {
    FrameTimings t;
    t.frame = frame;
    t.update = update;
    t.draw = draw;
    t.encode = encode;
    t.gui = gui;
    return t;
}

TEST(StatisticsPanel, ScaleFollowsTheSlowestFrameAndTheThreshold) {
    PodRingbuf<FrameTimings> h = history_of({timings(0.010, 0, 0, 0, 0), timings(0.020, 0, 0, 0, 0)});
    struct Case {
        bool monitor;
        float thresholdMs;
        double top;
    };
    for (const Case& c : {Case{false, 50, 0.0214}, Case{true, 10, 0.0214}, Case{true, 25, 0.02675}}) {
        SCOPED_TRACE(c.thresholdMs);
        EXPECT_NEAR(frame_graph_top(h, {false, c.monitor, c.thresholdMs}), c.top, 1e-12);
    }
    h.free();

    struct Row {
        double seconds, top;
        int32_t height, row;
    };
    const Row rows[] = {
        {0.0107, 0.0214, 256, 127},  // half way: floor(255 / 2)
        {0.0214, 0.0214, 256, 255},
        {0.0, 0.0214, 256, 0},
        {-0.004, 0.0214, 256, 0},  // phases signalled out of order
        {0.5, 0.0214, 256, 255},   // never above the top row
        {0.01, 0.0, 256, 0},       // an empty history has no scale
        {0.01, 0.02, 1, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.seconds);
        EXPECT_EQ(frame_graph_row(r.seconds, r.top, r.height), r.row);
    }
}

// One frame of 100 ms on a graph of 101 rows (row = floor(100 d / 0.107)): update 20 ms (18
// rows), draw 30 ms (28), GUI 10 ms (9), the frame at row 93.
TEST(StatisticsPanel, GraphStacksThePhasesOfThePlayer) {
    Bitmap bitmap = Bitmap::create(4, 101, Rgb8(0));
    PodRingbuf<FrameTimings> h = history_of({timings(0.100, 0.020, 0.030, 0.0, 0.010)});
    paint_frame_graph(bitmap, h, {false, false, 0});
    struct Expect {
        int32_t row;
        Rgb8 colour;
    };
    const Expect column[] = {
        {0, Rgb8(30, 60, 30)},   {17, Rgb8(30, 60, 30)},   // update, dark
        {18, Rgb8(20, 240, 30)},                           // its bright top
        {19, Rgb8(50, 50, 20)},  {45, Rgb8(50, 50, 20)},   // draw, dark
        {46, Rgb8(200, 200, 60)},                          // draw's top at 18 + 28
        {47, Rgb8(20, 40, 60)},  {54, Rgb8(20, 40, 60)},   // GUI, dark (no encode rows)
        {55, Rgb8(20, 50, 240)},                           // GUI's top at 46 + 9
        {56, Rgb8(41)},          {92, Rgb8(41)},
        {93, Rgb8(100, 41, 41)},                           // the mean (one frame) covers the marker's start
        {94, Rgb8(144, 41, 41)}, {95, Rgb8(115, 41, 41)},  {96, Rgb8(92, 41, 41)},
        {100, Rgb8(37, 41, 41)},                           // the marker stops at the top
    };
    for (const Expect& e : column) {
        SCOPED_TRACE(e.row);
        EXPECT_EQ(text(pixel(bitmap, 0, e.row)), text(e.colour));
    }
    for (int32_t x = 1; x < 4; ++x) EXPECT_EQ(pixel(bitmap, x, 50), Rgb8(41));  // no frame there yet
    h.free();
}

TEST(StatisticsPanel, GraphOfTheStreamerHasEncodeAndTheThreshold) {
    Bitmap bitmap = Bitmap::create(2, 101, Rgb8(0));
    PodRingbuf<FrameTimings> h = history_of({timings(0.100, 0.020, 0.030, 0.010, 0.010)});
    paint_frame_graph(bitmap, h, {true, true, 50.0f});  // threshold at row floor(100 x 0.05 / 0.107) = 46
    struct Expect {
        int32_t row;
        Rgb8 colour;
    };
    const Expect column[] = {
        {46, Rgb8(255, 69, 0)},   // the threshold over draw's top
        {47, Rgb8(60, 30, 30)},   {54, Rgb8(60, 30, 30)},  // encode, dark, rows 46 .. 54
        {55, Rgb8(250, 50, 30)},  // encode's top
        {56, Rgb8(20, 40, 60)},   {63, Rgb8(20, 40, 60)},  // GUI, dark, rows 55 .. 63
        {64, Rgb8(20, 50, 240)},  {65, Rgb8(41)},
    };
    for (const Expect& e : column) {
        SCOPED_TRACE(e.row);
        EXPECT_EQ(text(pixel(bitmap, 0, e.row)), text(e.colour));
    }
    h.free();
}

TEST(StatisticsPanel, PhasesShorterThanARowStillShowTheirTops) {
    // Update 20 ms (row 18), a draw of half a millisecond (no row of its own), no encode, no GUI.
    for (bool withEncode : {false, true}) {
        SCOPED_TRACE(withEncode);
        Bitmap bitmap = Bitmap::create(1, 101, Rgb8(0));
        PodRingbuf<FrameTimings> h = history_of({timings(0.100, 0.020, 0.0005, 0.0, 0.0)});
        paint_frame_graph(bitmap, h, {withEncode, false, 0});
        EXPECT_EQ(pixel(bitmap, 0, 18), Rgb8(20, 240, 30));
        EXPECT_EQ(pixel(bitmap, 0, 19), Rgb8(200, 200, 60));  // one above update's top
        if (withEncode) {
            EXPECT_EQ(pixel(bitmap, 0, 20), Rgb8(250, 50, 30));
            EXPECT_EQ(pixel(bitmap, 0, 21), Rgb8(20, 50, 240));
        } else {
            EXPECT_EQ(pixel(bitmap, 0, 20), Rgb8(20, 50, 240));  // no encode pixel for the player
            EXPECT_EQ(pixel(bitmap, 0, 21), Rgb8(41));
        }
        h.free();
    }
}

TEST(StatisticsPanel, GraphKeepsInsideItsBitmap) {
    // More entries than columns, a negative phase and a threshold far above every frame.
    Bitmap bitmap = Bitmap::create(2, 16, Rgb8(0));
    PodRingbuf<FrameTimings> h = history_of(
        {timings(0.01, 0.02, -0.01, 0.0, 0.03), timings(0.02, 0.01, 0.01, 0.0, 0.0), timings(0.03, 0.0, 0.0, 0.0, 0.0)});
    paint_frame_graph(bitmap, h, {true, true, 1000.0f});
    // The threshold sets the scale: 1.07 s at the top row, 1 s at floor(15 / 1.07) = 14.
    EXPECT_EQ(pixel(bitmap, 0, 14), Rgb8(255, 69, 0));
    PodRingbuf<FrameTimings> empty(4);
    paint_frame_graph(bitmap, empty, {false, true, 20.0f});
    EXPECT_EQ(pixel(bitmap, 0, 14), Rgb8(41));  // nothing but the background without frames
    h.free();
    empty.free();
}

}  // namespace
}  // namespace Mirn
