#pragma once
// What the GStreamer source prepares its sink for, and what it says when the caps that a
// pipeline's sink meets do not fit the stream's decode settings. "HW Decode" (`use_nvdec`) and
// "Codec" (`nvdec_codec`) say what a pipeline ends in: coded video of that codec for the
// program's decoder, or raw video. A typed pipeline may end in something else: raw video with
// HW Decode ticked (the default), another codec, or coded video with HW Decode off. The caps
// are what the sink gets, so the source follows them (one rebuild), and says so once: raw
// video needs no decoder and is only noted; a codec the settings did not name is a warning
// that names the stream, the caps and the setting. Pure functions: any thread.

#include <cstdint>
#include <string>

#include "modules/gstreamer/mirn_video_sink.h"
#include "types/frame/video_capture_format.h"

namespace Mirn::Config {
enum class NvdecCodec : int32_t;
}

namespace Mirn {

// kSinkInputRaw without `use_nvdec`, else the codec number of `codec`.
int32_t gstreamer_settings_input(bool useNvdec, Config::NvdecCodec codec);

// What a sink met: raw video of a format and size, or coded video (`input` a codec number).
struct GstreamerMetInput {
    int32_t input = kSinkInputRaw;  // or a kSinkCodec* number
    VideoCaptureFormat format = VideoCaptureFormat::yuv;
    int32_t width = 0;
    int32_t height = 0;
};

// The line that says how the met input differs from what the settings expect, `warning` true
// where a setting names another codec or HW Decode is off for coded video; empty text when
// they agree. `source` names the stream ("GStreamer source \"Video\", stream 1").
struct GstreamerInputNote {
    bool warning = false;
    std::string text;
};
GstreamerInputNote gstreamer_input_note(const std::string& source, bool useNvdec, Config::NvdecCodec codec,
                                        const GstreamerMetInput& met);

}  // namespace Mirn
