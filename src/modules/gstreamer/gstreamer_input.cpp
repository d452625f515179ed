/*
 * Compares what a pipeline really delivers with what the settings lead one to expect, and words a
 * message when they differ. Both sides are reduced to one number, either a codec or the raw-video
 * value, so a single comparison decides. The delivered kind wins in every message; the settings
 * only shape the advice.
 */
#include "modules/gstreamer/gstreamer_input.h"

#include "generated_settings/panorama_video_settings.h"
#include "modules/gstreamer/gstreamer_display_names.h"
#include "modules/gstreamer/mirn_video_sink.h"
#include "utils/str.h"

namespace Mirn {
namespace {

// The caps name and GStreamer's software decoder of a codec number (those of the presets).
const char* caps_name(int32_t codec) {
    // Any other number, the raw-video value included, falls to H.264, so callers rule out raw
    // video first.
    switch (codec) {
        case kSinkCodecH265: return "video/x-h265";
        case kSinkCodecJpeg: return "image/jpeg";
        default: return "video/x-h264";
    }
}
const char* software_decoder(int32_t codec) {
    switch (codec) {
        case kSinkCodecH265: return "avdec_h265";
        case kSinkCodecJpeg: return "jpegdec";
        default: return "avdec_h264";
    }
}
// The cast relies on sink codec numbers and the settings' enumeration sharing the same values.
const char* codec_name(int32_t codec) { return video_codec_display_name(static_cast<Config::NvdecCodec>(codec)); }

}  // namespace

// With useNvdec off the codec setting is ignored, so a leftover codec choice cannot cause a
// mismatch.
int32_t gstreamer_settings_input(bool useNvdec, Config::NvdecCodec codec) {
    return useNvdec ? static_cast<int32_t>(codec) : kSinkInputRaw;
}

GstreamerInputNote gstreamer_input_note(const std::string& source, bool useNvdec, Config::NvdecCodec codec,
                                        const GstreamerMetInput& met) {
    const int32_t expected = gstreamer_settings_input(useNvdec, codec);
    if (met.input == expected) return {};
    // Must precede the codec lookups below, which have no entry for raw video.
    if (met.input == kSinkInputRaw) {
        return {false, format_string("%s: the pipeline delivers raw video (%s, %d x %d) while \"HW Decode\" is ticked, "
                                     "which is for coded video: it is shown as raw video",
                                     source.c_str(), video_capture_format_name(met.format), met.width, met.height)};
    }
    const char* delivered = codec_name(met.input);
    if (expected == kSinkInputRaw) {
        return {true, format_string("%s: the pipeline delivers %s (%s) while \"HW Decode\" is off, which expects raw "
                                    "video: the program's decoder decodes it (tick \"HW Decode\", or end the pipeline "
                                    "in a decoder such as %s)",
                                    source.c_str(), delivered, caps_name(met.input), software_decoder(met.input))};
    }
    // Here both sides are coded and differ: with HEVC set and MJPEG delivered, the text says it is
    // decoded as MJPEG and advises choosing MJPEG.
    return {true, format_string("%s: the pipeline delivers %s (%s), but \"Codec\" is %s: it is decoded as %s (choose %s "
                                "under \"Codec\" to match)",
                                source.c_str(), delivered, caps_name(met.input), codec_name(expected), delivered,
                                delivered)};
}

}  // namespace Mirn
