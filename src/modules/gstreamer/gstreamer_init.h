#pragma once
// GStreamer for the whole process: initialised once, with the program's own sink element
// registered. GStreamer's libav plug-in sets FFmpeg's log callback for the process when it is
// loaded (the first avdec_* or avenc_*, typed or picked by decodebin, loads it), and FFmpeg's
// lines of every source would then go to GStreamer's debug log, silent unless GST_DEBUG is set.
// So the plug-in is loaded here, once, and the program's callback set again after it
// (ffmpeg_log_callback.h); a plug-in is loaded only once per process. Any thread; the first call
// does the work, later calls return its result.

namespace Mirn {

// gst_init_check, the libav plug-in's load (when it is installed) with the program's FFmpeg log
// callback set again, then register_mirn_video_sink. False, with the reason logged, when the
// initialisation or the sink's registration fails; GStreamer sources then refuse to start.
bool init_gstreamer();

}  // namespace Mirn
