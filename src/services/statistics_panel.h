#pragma once
// What the "Performance Metrics" panel computes, apart from drawing it: summaries of timings,
// the frame rate and rate curve of a capture from its frame-time history, and the frame graph
// painted into a bitmap (one pixel column per frame, row 0 at the bottom). No Dear ImGui and
// no GL here. Render thread (plain functions over the caller's data).

#include <cstdint>
#include <vector>

#include "common/bitmap.h"
#include "services/statistics.h"
#include "utils/pod_ringbuf.h"

namespace Mirn {

// Mean, maximum and population standard deviation (dividing by the count); all 0 when empty.
struct TimingSummary {
    double mean = 0;
    double max = 0;
    double stdDev = 0;
};
TimingSummary summarize_timings(const std::vector<double>& values);
// The same over one duration of every history entry.
TimingSummary summarize_history(const PodRingbuf<FrameTimings>& history, double FrameTimings::*member);

// A capture's arrival rate from its frame-time history (arrival stamps in seconds, oldest first).
struct CaptureRate {
    // 1 / interval for every pair of consecutive stamps further apart than the double epsilon,
    // then, when the newest stamp is more than 0.1 s old, 1 / its age (a stalled source shows a
    // falling curve); at most count - 1 values, the oldest dropped first.
    std::vector<float> curve;
    float curveMax = 0;  // the largest interval rate (the stall value is not counted)
    // Frames per second over the last ten intervals (fewer while the history holds fewer); 0
    // without an interval or when they add up to nothing.
    double fps = 0;
};
CaptureRate capture_rate(const PodRingbuf<double>& stamps, double now);

// ---- Frame graph ----------------------------------------------------------------------------

struct FrameGraphPhase {
    const char* label;   // legend text
    const char* brightId;  // legend swatch ids
    const char* darkId;
    Rgb8 bright;
    Rgb8 dark;
};
// Update, draw, encode, GUI: stacked from the bottom in this order.
extern const FrameGraphPhase kFrameGraphPhases[4];

constexpr uint8_t kFrameGraphBackground = 41;
const Rgb8 kFrameGraphMeanColour{100, 41, 41};
const Rgb8 kFrameGraphThresholdColour{255, 69, 0};

struct FrameGraphOptions {
    bool withEncode = false;  // every application type but the player draws the encode pixel
    bool monitor = false;     // the frame-time monitor is on: its threshold shows and scales
    float thresholdMs = 0;
};

// The duration shown at the top row: 1.07 x the slowest frame of the history, and with the
// monitor on at least 1.07 x the threshold.
double frame_graph_top(const PodRingbuf<FrameTimings>& history, const FrameGraphOptions& options);
// floor((height - 1) x seconds / top), kept inside 0 .. height - 1 (a negative duration of a
// frame whose phases were signalled out of order lands on row 0).
int32_t frame_graph_row(double seconds, double top, int32_t height);
// Fills the bitmap with the background and paints the history into it, column i for entry i
// (0 = oldest): the stacked phases in their dark colours with a bright pixel on top of each, a
// fading marker at the frame time, the history's mean frame time and the monitor's threshold.
// Pixels outside the bitmap are left out.
void paint_frame_graph(Bitmap& bitmap, const PodRingbuf<FrameTimings>& history, const FrameGraphOptions& options);

}  // namespace Mirn
