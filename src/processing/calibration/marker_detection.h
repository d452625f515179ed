#pragma once
// Single markers of the custom marker dictionary in one camera picture: the detector that both
// the capture sets (single-marker views) and the marker check use. OpenCV stays in the .cpp.
//
// Any thread: the dictionaries are built once per (markers, bits) and shared under a lock.

#include <cstdint>
#include <vector>

#include "math/vec.h"
#include "processing/calibration/downloaded_video_frame.h"

namespace Mirn {

namespace Config {
struct MarkerSettings;
struct PanoramaVideoStream;
}  // namespace Config

// What the detector looks for: `dictionarySize` markers of `bits` x `bits` bits generated with
// seed 0, so every call uses the same dictionary; corners refined by the AprilTag method when
// asked, else unrefined.
struct MarkerDetectorParams {
    int32_t dictionarySize = 10;
    int32_t bits = 5;
    bool aprilTagRefinement = false;

    static MarkerDetectorParams of(const Config::MarkerSettings& markers);
};

struct DetectedMarker {
    int32_t id = 0;
    std::vector<Vec2> corners;  // OpenCV's pixel frame: pixel centres at whole numbers
};

struct DetectedMarkers {
    std::vector<DetectedMarker> markers;  // in the detector's order
    std::vector<uint8_t> pixels;          // the picture before masking, packed RGB (when kept)
    int32_t width = 0;
    int32_t height = 0;
};

// The markers in the frame, the part outside the stream's crop greyed out first (no stream: the
// whole picture). An unreadable frame gives nothing; an OpenCV failure is logged and gives
// nothing. `keepPixels` keeps a copy of the unmasked picture in the result.
DetectedMarkers detect_markers_in_frame(const DownloadedVideoFrame& frame, const Config::PanoramaVideoStream* stream,
                                        const MarkerDetectorParams& params, bool keepPixels);

}  // namespace Mirn
