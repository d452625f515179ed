/*
 * Maps a setting's enumeration number to a fixed display string: each public function holds a
 * table indexed by that number and reads it through one range-checked lookup. The strings are
 * literals, so callers may keep the pointers and must not free them.
 */
#include "modules/gstreamer/gstreamer_display_names.h"

#include "generated_settings/panorama_video_settings.h"

namespace Mirn {
namespace {

const char* name_at(const char* const* names, int32_t count, int32_t index) {
    return index >= 0 && index < count ? names[index] : "Unknown";
}

}  // namespace

const char* video_codec_display_name(Config::NvdecCodec codec) {
    // Raising the count without adding a name still compiles, but leaves a null entry that the
    // lookup would return.
    static constexpr const char* kNames[kVideoCodecCount] = {"H.264", "HEVC (H.265)", "MJPEG"};
    return name_at(kNames, kVideoCodecCount, static_cast<int32_t>(codec));
}

const char* rtp_mux_display_name(Config::RtpMux mux) {
    static constexpr const char* kNames[kRtpMuxCount] = {"None", "MPEGTS"};
    return name_at(kNames, kRtpMuxCount, static_cast<int32_t>(mux));
}

// Some names contain "%", so print them through "%s", never as the format itself.
const char* video_test_src_pattern_display_name(Config::VideoTestSrcPattern pattern) {
    // Number n is videotestsrc's pattern n; 19 (smpte100) looks like 0 and is named alike.
    static constexpr const char* kNames[kVideoTestSrcPatternCount] = {
        "SMPTE 100% color bars", "Random",          "100% Black",        "100% White",    "Red",
        "Green",                 "Blue",            "Checkers 1px",      "Checkers 2px",  "Checkers 4px",
        "Checkers 8px",          "Circular",        "Blink",             "SMPTE 75% color bars", "Zone plate",
        "Gamut checkers",        "Chroma zone plate", "Solid color",     "Moving ball",   "SMPTE 100% color bars",
        "Bar",                   "Pinwheel",        "Spokes",            "Gradient",      "Colors"};
    return name_at(kNames, kVideoTestSrcPatternCount, static_cast<int32_t>(pattern));
}

}  // namespace Mirn
