#pragma once
// What the frame-pacing panel's "Sync Stats" computes: how the frames of other captures fall
// relative to the frames of the sync source. Each source frame owns a window reaching halfway
// to its neighbours; a capture's frame that lands inside a window is drawn at its offset from
// that window's centre, scaled so that the widest inner window spans the strip. No Dear ImGui
// here. Render thread (plain functions over the caller's data, taken under the histories' locks).

#include <cstdint>
#include <vector>

#include "math/vec.h"
#include "utils/pod_ringbuf.h"

namespace Mirn {

struct SyncWindow {
    double start = 0;
    double centre = 0;  // the source frame's arrival
    double end = 0;
};

struct SyncSourceStats {
    // One per stamp, oldest first: the oldest from 0, the newest up to now.
    std::vector<SyncWindow> windows;
    double half = 0.0005;  // half the widest inner window (at least 1 ms wide), seconds
    double first = 0;      // the oldest stamp
    double now = 0;
    double meanInterval = 0;  // seconds; population standard deviation beside it
    double intervalStdDev = 0;
};
SyncSourceStats sync_source_stats(const PodRingbuf<double>& stamps, double now);

struct SyncMark {
    float offset = 0;  // (frame - window centre) / half: -1 .. 1 spans the strip
    float age = 0;     // where the window lies between the source's oldest stamp (0) and now (1)
};

struct SyncCaptureStats {
    std::vector<SyncMark> marks;
    int32_t matched = 0;  // frames that fell inside a source window
    double meanInterval = 0;  // seconds, over the matched frames
    double intervalStdDev = 0;
    double meanOffset = 0;  // mean |window centre - frame|, seconds
    double offsetStdDev = 0;
};
// Over the capture's stamps but its oldest and newest (the newest has no following interval).
// A history shorter than 5 stamps is not measured (empty result).
SyncCaptureStats sync_capture_stats(const SyncSourceStats& source, const PodRingbuf<double>& stamps);

// Where a value in units of `half` lands on a strip `width` pixels wide, centre 0.
inline float sync_strip_x(double offset, float width) { return static_cast<float>((offset + 1.0) * width / 2.0); }

// A colour for the GUI's draw lists: each channel clamped to 0 .. 1 (NaN as 0), times 255,
// truncated; alpha in the top byte, red in the low byte.
uint32_t pack_rgba8(Vec4 colour);

}  // namespace Mirn
