#pragma once
// Settings enumerations that code of the application core needs before the settings schemas
// that own them are generated: the values and their numbering only, as the settings files
// store them (the enumerator names are the settings texts). The schema generator takes these
// definitions over rather than defining the types a second time.

#include <cstdint>

namespace Mirn {

// YCbCr conversion of YUV frames: SD is BT.601, HD is BT.709; reduced is the limited range,
// full the full range. Same numbering as the colour-format constants of the conversion
// shaders.
enum class ColorFormat : int32_t { y_cb_cr_sd_reduced = 0, y_cb_cr_sd_full = 1, y_cb_cr_hd_reduced = 2, y_cb_cr_hd_full = 3 };

// Eye(s) in which something is drawn.
enum class StereoEye : int32_t { both = 0, left = 1, right = 2, none = 3 };

// How one frame holds the two eyes of a stereo video.
enum class VideoStereoMode : int32_t { mono = 0, up_down = 1, down_up = 2, left_right = 3, right_left = 4 };

// Eye shown on a mono output when the video is stereo.
enum class VideoMonoUseEye : int32_t { left = 0, right = 1 };

namespace Config {

// Sample format of rendered frames (render targets and streamed output).
enum class RenderPixelFormat : int32_t { int8 = 0, float16 = 1, float32 = 2 };

// Codec of coded video wherever it travels (decoders, their transfer, coded frames in the
// frame cache and raw recordings).
enum class NvdecCodec : int32_t { h264 = 0, h265 = 1, m_j_p_e_g = 2 };

// Wait states of the hardware encoder's pipeline.
enum class NvencPipeliningType : int32_t { minimal = 0, one_wait_state = 1, two_wait_states = 2 };

}  // namespace Config

}  // namespace Mirn
