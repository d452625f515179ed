#pragma once
// Display names of the GStreamer source's choices, as its controls list them. Pure functions:
// any thread. A value outside its enumeration (a hand-edited settings file) gives "Unknown".

#include <cstdint>

namespace Mirn::Config {
enum class NvdecCodec : int32_t;
enum class RtpMux : int32_t;
enum class VideoTestSrcPattern : int32_t;
}  // namespace Mirn::Config

namespace Mirn {

// "H.264", "HEVC (H.265)", "MJPEG".
const char* video_codec_display_name(Config::NvdecCodec codec);
// "None", "MPEGTS".
const char* rtp_mux_display_name(Config::RtpMux mux);
// The name of videotestsrc's pattern of the same number ("SMPTE 100% color bars" ... "Colors").
const char* video_test_src_pattern_display_name(Config::VideoTestSrcPattern pattern);

inline constexpr int32_t kVideoCodecCount = 3;
inline constexpr int32_t kRtpMuxCount = 2;
inline constexpr int32_t kVideoTestSrcPatternCount = 25;

}  // namespace Mirn
