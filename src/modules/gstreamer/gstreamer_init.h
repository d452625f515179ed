#pragma once
// GStreamer for the whole process: initialised once, with the program's own sink element
// registered. Any thread; the first call does the work, later calls return its result.

namespace Mirn {

// gst_init_check, then register_mirn_video_sink. False, with the reason logged, when either
// fails; GStreamer sources then refuse to start.
bool init_gstreamer();

}  // namespace Mirn
