#pragma once
// The check of a rig calibration against printed single markers, and the locator of one marker
// built on it. The check reads the current picture of every camera, detects the markers of the
// custom dictionary (`MarkerSettings`) and places each marker in the rig frame: a marker seen by
// two or more cameras by intersecting the rays through its corners (its measured size then tells
// how well the cameras agree), a marker seen by one camera (or every marker, when asked) by a
// robust least-squares fit of its pose through the lens model with the cameras held fixed. Every
// solver iteration leaves a step in the check record, so a reader can show the history; readers
// use the last step.
//
// Threads: runs to completion on the calling thread (the render thread: it stalls the frame). The
// caller holds the rig calibration's `liveState` lock for the whole check; the check takes the
// record's own lock for the detection and for every appended step, never the other way round.
//
// The trap: an aborted check (a camera without calibration, a marker with other than four
// corners, one marker twice in one camera) leaves the record exactly as it was, `hasResult`
// included; readers must not take an old record for a new result.

#include <cstdint>
#include <vector>

#include "generated_settings/mirn_settings.h"
#include "math/vec.h"
#include "processing/calibration/calibration_records.h"
#include "processing/calibration/downloaded_video_frame.h"
#include "utils/mutex.h"

namespace Mirn {

class Calibration;
class VideoCaptureBase;
namespace Config {
struct PanoramaVideoSettings;
}

// A marker in one camera picture.
struct MarkerObservation {
    int32_t camera = 0;
    std::vector<Vec2> corners;       // detected, pixels, in the detector's order
    std::vector<Vec3> markerPoints;  // the same corners in the marker frame, metres
    CalibrationCamera cameraParameters;
    float meanError = 0;  // pixels; 0 until the first solver iteration
    int32_t width = 0;
    int32_t height = 0;
};

struct MarkerCheckResult {
    double position[3] = {0, 0, 0};  // (distance, azimuth, elevation)
    double rotation[4] = {1, 0, 0, 0};
    int32_t markerId = 0;
    // Placed by ray intersection: the four corners in the rig frame, moved by the rig's global
    // position turned back by its global rotation (so the global rotation alone places them).
    std::vector<Vec3> cornerPositions;
    float sizeDifference = 0;           // metres; |true side - mean measured edge|
    bool rayIntersection = false;
    std::vector<MarkerObservation> observations;
};

struct MarkerCheckStep {
    float cost = 0;  // solver cost of the iteration; 0 before the solve
    std::vector<MarkerCheckResult> markers;
};

struct CalibrationMarkerData {
    bool hasResult = false;
    Config::MarkerSettings markerSettings;
    std::vector<MarkerCheckStep> steps;
};

// The whole check over the captures' current pictures (render thread: reads textures back).
void calibration_marker_check(Mutex<CalibrationMarkerData>* record, const Config::PanoramaVideoSettings& settings,
                              std::vector<VideoCaptureBase*> captures, std::vector<CalibrationCamera> cameras,
                              float markerSide, bool forceNonLinear);
// The same over pictures already read back (one per camera, `stream_id` = camera number).
void calibration_marker_check_frames(Mutex<CalibrationMarkerData>* record,
                                     const Config::PanoramaVideoSettings& settings,
                                     const std::vector<DownloadedVideoFrame>& frames,
                                     std::vector<CalibrationCamera> cameras, float markerSide, bool forceNonLinear);

// The first marker of the record's last step: its centre (rig frame, metres), its rotation (w
// first) and the mean of its observations' residuals (pixels). False, the outputs untouched,
// without a step or without a marker in the last one.
bool first_located_marker(const CalibrationMarkerData& record, float position[3], float rotation[4], float* error);

// One marker of `markers` in the captures' current pictures, placed with the rig calibration's
// current cameras (refreshed from `settings` first): see first_located_marker. Holds the
// calibration's `liveState` lock for the check.
bool locate_marker(Calibration& calibration, const Config::PanoramaVideoSettings& settings,
                   const Config::MarkerSettings& markers, std::vector<VideoCaptureBase*> captures, float position[3],
                   float rotation[4], float* error);
// As locate_marker, over pictures already read back (tests, tools).
bool locate_marker_in_frames(Calibration& calibration, const Config::PanoramaVideoSettings& settings,
                             const Config::MarkerSettings& markers, const std::vector<DownloadedVideoFrame>& frames,
                             float position[3], float rotation[4], float* error);

}  // namespace Mirn
