#pragma once
// The "Statistics" node of a capture owner's editor: per capture, its stream's size, the
// transfer's format, the source's back-end and the recent frame rate (or frame time) with a
// graph of the last frames. A stalled stream shows at once: the time since its newest frame
// counts as the last value once it exceeds 0.1 s. Render thread, inside the GUI frame.

#include <cstdint>
#include <vector>

namespace Mirn {

class VideoCaptureBase;
namespace Config {
struct PanoramaVideoStream;
}

// `unit` (0 fps, 1 ms/frame) is the caller's display state and gets a "Unit" combo; null
// shows frames per second without one. `streams` are the owner's stream records.
void draw_video_capture_statistics(int32_t* unit, const std::vector<VideoCaptureBase*>& captures,
                                   std::vector<Config::PanoramaVideoStream>& streams);

// The values the graph shows for one frame-time history (monotonic seconds, oldest first):
// the intervals above 1 microsecond in ms, then the age of the newest entry when above 0.1 s.
// Fewer than ten values mean nothing is shown yet.
std::vector<float> capture_frame_intervals_ms(const std::vector<double>& times, double now);

}  // namespace Mirn
