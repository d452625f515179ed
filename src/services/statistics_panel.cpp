/*
 * Turns frame durations and arrival stamps into summary numbers, a rate curve and a painted graph,
 * keeping no state between calls. summarize_history copies one duration out of the ring buffer and
 * leaves the arithmetic to summarize_timings. For the graph, paint_frame_graph takes its scale
 * once from frame_graph_top and sends every duration through frame_graph_row, so phases, markers,
 * mean and threshold share one axis. Later pixels overwrite earlier ones, so the painting order
 * decides what stays visible.
 */
#include "services/statistics_panel.h"

#include <algorithm>
#include <cmath>

namespace Mirn {

// paint_frame_graph picks these by index, so reordering the rows changes which timing gets which
// colour. Dear ImGui hides label text from "##" on but still uses it as the id, so the ids must
// differ from each other.
const FrameGraphPhase kFrameGraphPhases[4] = {
    {"Update", "##updateCol", "##updateColDark", Rgb8(20, 240, 30), Rgb8(30, 60, 30)},
    {"Draw", "##drawCol", "##drawColDark", Rgb8(200, 200, 60), Rgb8(50, 50, 20)},
    {"Encode", "##encodeCol", "##encodeColDark", Rgb8(250, 50, 30), Rgb8(60, 30, 30)},
    {"GUI", "##guiCol", "##guiColDark", Rgb8(20, 50, 240), Rgb8(20, 40, 60)},
};

TimingSummary summarize_timings(const std::vector<double>& values) {
    TimingSummary s;
    if (values.empty()) return s;
    double sum = 0;
    // Starting from the first value instead of 0 keeps the maximum right when all values are
    // negative.
    s.max = values.front();
    for (double v : values) {
        sum += v;
        s.max = std::max(s.max, v);
    }
    const double n = static_cast<double>(values.size());
    s.mean = sum / n;
    double squares = 0;
    // A second pass, because the deviations need the finished mean: {1, 3} has mean 2, squares 2
    // and deviation 1.
    for (double v : values) squares += (v - s.mean) * (v - s.mean);
    s.stdDev = std::sqrt(squares / n);
    return s;
}

TimingSummary summarize_history(const PodRingbuf<FrameTimings>& history, double FrameTimings::*member) {
    std::vector<double> values;
    values.reserve(static_cast<size_t>(history.count));
    for (int32_t i = 0; i < history.count; ++i) values.push_back(history[i].*member);
    return summarize_timings(values);
}

CaptureRate capture_rate(const PodRingbuf<double>& stamps, double now) {
    // Intervals this short are the same stamp twice (the history starts full of its creation time).
    constexpr double kMinInterval = 2.220446049250313e-16;
    CaptureRate rate;
    const int32_t count = stamps.count;
    if (count == 0) return rate;
    for (int32_t i = 1; i < count; ++i) {
        const double interval = stamps[i] - stamps[i - 1];
        // Skips stamps that run backwards too, so neither an infinite nor a negative rate enters
        // the curve.
        if (interval <= kMinInterval) continue;
        const float value = static_cast<float>(1.0 / interval);
        rate.curve.push_back(value);
        rate.curveMax = std::max(rate.curveMax, value);
    }
    const double age = now - stamps[count - 1];
    if (age > 0.1) rate.curve.push_back(static_cast<float>(1.0 / age));
    // Cannot wrap below zero, as an empty history returned above. A single stamp gives capacity 0,
    // so even its stall value is erased.
    const size_t capacity = static_cast<size_t>(count - 1);
    if (rate.curve.size() > capacity) {
        rate.curve.erase(rate.curve.begin(), rate.curve.end() - static_cast<std::ptrdiff_t>(capacity));
    }
    // Ten intervals need eleven stamps: eleven spanning 0.5 s give 20 fps.
    const int32_t intervals = std::min(10, count - 1);
    if (intervals > 0) {
        const double span = stamps[count - 1] - stamps[count - 1 - intervals];
        if (span > 0) rate.fps = intervals / span;
    }
    return rate;
}

double frame_graph_top(const PodRingbuf<FrameTimings>& history, const FrameGraphOptions& options) {
    double slowest = 0;
    for (int32_t i = 0; i < history.count; ++i) slowest = std::max(slowest, history[i].frame);
    double top = 1.07 * slowest;
    // The threshold is in milliseconds, the history in seconds: 20 ms asks for a top of at least
    // 0.0214 s.
    if (options.monitor) top = std::max(top, options.thresholdMs * 1.07 / 1000.0);
    return top;
}

int32_t frame_graph_row(double seconds, double top, int32_t height) {
    const int32_t rows = height - 1;
    // Written as a negated comparison so that a NaN top is caught along with 0, which an empty
    // history gives while the monitor is off.
    if (rows <= 0 || !(top > 0)) return 0;
    const double row = std::floor(rows * seconds / top);
    if (!(row > 0)) return 0;
    // The clamp comes before the conversion, since casting a double too large for int32_t is
    // undefined. With height 101 and top 0.02, 0.0051 s gives 25.5 and lands on row 25.
    return row >= rows ? rows : static_cast<int32_t>(row);
}

namespace {

// A pixel of the graph, row 0 at the bottom; outside the bitmap nothing is painted.
void put(Bitmap& bitmap, int32_t x, int32_t row, Rgb8 colour) {
    const Vec2i size = bitmap.size();
    if (x < 0 || x >= size.x || row < 0 || row >= size.y) return;
    bitmap.setPixel(x, row, colour);
}

// Half-open: `to` is not painted, so stacked spans meet without overlapping, and a phase of zero
// rows paints nothing.
void paint_span(Bitmap& bitmap, int32_t x, int32_t from, int32_t to, Rgb8 colour) {
    for (int32_t row = from; row < to; ++row) put(bitmap, x, row, colour);
}

}  // namespace

void paint_frame_graph(Bitmap& bitmap, const PodRingbuf<FrameTimings>& history, const FrameGraphOptions& options) {
    bitmap.fill(kFrameGraphBackground);
    const int32_t height = bitmap.size().y;
    const double top = frame_graph_top(history, options);
    auto row = [&](double seconds) { return frame_graph_row(seconds, top, height); };
    const FrameGraphPhase& update = kFrameGraphPhases[0];
    const FrameGraphPhase& draw = kFrameGraphPhases[1];
    const FrameGraphPhase& encode = kFrameGraphPhases[2];
    const FrameGraphPhase& gui = kFrameGraphPhases[3];
    double frameSum = 0;
    for (int32_t x = 0; x < history.count; ++x) {
        const FrameTimings& t = history[x];
        frameSum += t.frame;
        // Each phase is rounded down and clamped by itself, then added: two phases of 2.6 rows
        // stack to 4, not 5. The sum can pass the top of the bitmap, where put drops the pixels.
        const int32_t u = row(t.update);
        const int32_t drawRows = row(t.draw);
        const int32_t d = u + drawRows;
        const int32_t e = d + row(t.encode);
        const int32_t g = e + row(t.gui);
        paint_span(bitmap, x, 0, u, update.dark);
        paint_span(bitmap, x, u, d, draw.dark);
        paint_span(bitmap, x, d, e, encode.dark);
        paint_span(bitmap, x, e, g, gui.dark);
        // The bright tops keep one pixel each even when a phase took less than a row.
        put(bitmap, x, u, update.bright);
        // Works out as the larger of d and u + 1. With u = 5, three draw rows put the pixel on row
        // 8, and none put it on row 6, just above the update pixel.
        int32_t previous = u + (u + 1 < d ? drawRows : 1);
        put(bitmap, x, previous, draw.bright);
        // Only the bright pixel is optional; the encode rows stay in the stack and still lift the
        // GUI phase.
        if (options.withEncode) {
            previous = std::max(e, previous + 1);
            put(bitmap, x, previous, encode.bright);
        }
        put(bitmap, x, std::max(g, previous + 1), gui.bright);
        // The frame time: a marker fading upwards over nine pixels.
        float red = 180.0f;
        // Painted after the stack, so it covers the phases where they meet. Red goes 180, 144, 115
        // and so on down to 30.
        for (int32_t i = 0, f = row(t.frame); i < 9 && f + i < height; ++i, red *= 0.8f) {
            put(bitmap, x, f + i, Rgb8(static_cast<uint8_t>(red), 41, 41));
        }
    }
    // Guards the division below, and leaves an empty history as plain background without a
    // threshold line.
    if (history.count == 0) return;
    const int32_t meanRow = row(frameSum / history.count);
    const int32_t width = bitmap.size().x;
    for (int32_t x = 0; x < history.count && x < width; ++x) put(bitmap, x, meanRow, kFrameGraphMeanColour);
    if (!options.monitor) return;
    // Drawn last, so it hides the mean line when both fall on the same row.
    const int32_t thresholdRow = row(options.thresholdMs / 1000.0);
    for (int32_t x = 0; x < history.count && x < width; ++x) put(bitmap, x, thresholdRow, kFrameGraphThresholdColour);
}

}  // namespace Mirn
