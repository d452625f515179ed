/*
 * Measures how one capture's frame arrivals line up with those of a sync source. sync_source_stats
 * has to run first: it cuts the source's timeline into windows and sets the scale, and
 * sync_capture_stats then looks up each inner stamp of the capture in them. pack_rgba8 is a
 * separate colour conversion.
 */
#include "services/sync_stats.h"

#include <algorithm>
#include <cmath>

#include "utils/checked_cast.h"

namespace Mirn {

SyncSourceStats sync_source_stats(const PodRingbuf<double>& stamps, double now) {
    SyncSourceStats s;
    s.now = now;
    const int32_t n = stamps.count;
    if (n == 0) return s;
    s.first = stamps[0];
    double widest = 0;
    // Stamps 1.00, 1.02 and 1.06 with now = 1.07 give windows 0 to 1.01, 1.01 to 1.04 and 1.04 to
    // 1.07.
    for (int32_t i = 0; i < n; ++i) {
        const double t = stamps[i];
        SyncWindow w;
        w.centre = t;
        w.start = i == 0 ? 0.0 : (stamps[i - 1] + t) / 2;
        w.end = i == n - 1 ? now : (t + stamps[i + 1]) / 2;
        // The outer windows reach to 0 and to now instead of a midpoint, so they would distort the
        // scale.
        if (i > 0 && i < n - 1) widest = std::max(widest, w.end - w.start);
        s.windows.push_back(w);
    }
    // The floor keeps the later division by half from hitting zero when there is no inner window.
    s.half = std::max(0.001, widest) / 2;
    if (n < 2) return s;
    const double intervals = n - 1;
    s.meanInterval = (stamps[n - 1] - stamps[0]) / intervals;
    double squares = 0;
    for (int32_t i = 1; i < n; ++i) {
        const double d = stamps[i] - stamps[i - 1] - s.meanInterval;
        squares += d * d;
    }
    s.intervalStdDev = std::sqrt(squares / intervals);
    return s;
}

namespace {

// The window with start < t < end, or null.
const SyncWindow* window_of(const std::vector<SyncWindow>& windows, double t) {
    // The binary search needs windows ordered by start, hence ascending stamps. A time exactly on
    // a shared boundary belongs to neither window, as both comparisons are strict.
    auto after = std::partition_point(windows.begin(), windows.end(), [t](const SyncWindow& w) { return w.start < t; });
    if (after == windows.begin()) return nullptr;
    const SyncWindow& w = *(after - 1);
    return t < w.end ? &w : nullptr;
}

}  // namespace

SyncCaptureStats sync_capture_stats(const SyncSourceStats& source, const PodRingbuf<double>& stamps) {
    SyncCaptureStats s;
    const int32_t n = stamps.count;
    if (n < 5) return s;
    const double span = source.now - source.first;
    double intervals = 0, offsets = 0;
    for (int32_t k = 1; k <= n - 2; ++k) {
        const double t = stamps[k];
        const SyncWindow* w = window_of(source.windows, t);
        if (w == nullptr) continue;
        SyncMark mark;
        // With centre 1.02 and half 0.015, a frame at 1.03 gets about 0.67; a positive offset
        // means it came after the source frame.
        mark.offset = MIRN_CAST(float, (t - w->centre) / source.half);
        mark.age = span > 0 ? static_cast<float>((w->centre - source.first) / span) : 1.0f;
        s.marks.push_back(mark);
        intervals += stamps[k + 1] - t;
        offsets += std::fabs(w->centre - t);
        s.matched += 1;
    }
    // Without a match the means below would divide by zero.
    if (s.matched == 0) return s;
    s.meanInterval = intervals / s.matched;
    s.meanOffset = offsets / s.matched;
    // The deviations over the same frames as the means.
    double intervalSquares = 0, offsetSquares = 0;
    for (int32_t k = 1; k <= n - 2; ++k) {
        const SyncWindow* w = window_of(source.windows, stamps[k]);
        if (w == nullptr) continue;
        const double di = stamps[k + 1] - stamps[k] - s.meanInterval;
        const double doff = std::fabs(w->centre - stamps[k]) - s.meanOffset;
        intervalSquares += di * di;
        offsetSquares += doff * doff;
    }
    s.intervalStdDev = std::sqrt(intervalSquares / s.matched);
    s.offsetStdDev = std::sqrt(offsetSquares / s.matched);
    return s;
}

uint32_t pack_rgba8(Vec4 colour) {
    // Colours come from project files: anything outside 0 .. 1 is clamped, never fatal.
    auto channel = [](float c) -> uint32_t {
        // NaN fails the comparison and becomes 0, so the cast below sees only 0 to 255.
        const float unit = c > 0.0f ? std::min(c, 1.0f) : 0.0f;
        return std::min(MIRN_CAST(uint32_t, unit * 255.0f), 255u);
    };
    // Opaque red (1, 0, 0, 1) packs to 0xFF0000FF.
    return channel(colour.w) << 24 | channel(colour.z) << 16 | channel(colour.y) << 8 | channel(colour.x);
}

}  // namespace Mirn
