/*
 * Each function owns one static table of texts and leaves the look-up and the range check to
 * enum_display_name, which takes the table's length from its type. A text's position is its
 * enumerator's numeric value, so a change to an enumeration needs the same change here: a value
 * past the end aborts, but a mere reordering shows wrong names without any error. The returned
 * pointers are to string literals and stay valid until the program ends.
 */
#include "common/display_names.h"

namespace Mirn {

const char* to_string(ColorFormat format) {
    static const char* const names[] = {"YCbCr SD Reduced (BT.601)", "YCbCr SD Full (BT.601)",
                                        "YCbCr HD Reduced (BT.709)", "YCbCr HD Full (BT.709)"};
    return enum_display_name(format, names);
}

const char* stereo_eye_display_name(StereoEye eye) {
    // "None" is the last entry, not the first: value 0 gives "Both", 3 gives "None", and 4 is
    // fatal.
    static const char* const names[] = {"Both", "Left", "Right", "None"};
    return enum_display_name(eye, names);
}

const char* video_stereo_mode_display_name(VideoStereoMode mode) {
    static const char* const names[] = {"Mono", "Up Down", "Down Up", "Left Right", "Right Left"};
    return enum_display_name(mode, names);
}

const char* video_mono_use_eye_display_name(VideoMonoUseEye eye) {
    static const char* const names[] = {"Left", "Right"};
    return enum_display_name(eye, names);
}

const char* render_pixel_format_display_name(Config::RenderPixelFormat format) {
    static const char* const names[] = {"Int8", "Float16", "Float32"};
    return enum_display_name(format, names);
}

const char* nvenc_pipelining_type_display_name(Config::NvencPipeliningType type) {
    static const char* const names[] = {"Minimal", "One Extra Wait State", "Two Extra Wait States"};
    return enum_display_name(type, names);
}

const char* hmd_kind_display_name(HmdKind kind) {
    static const char* const names[] = {"Invalid", "None", "Hmd"};
    return enum_display_name(kind, names);
}

}  // namespace Mirn
