#include "common/display_names.h"

#include <cstddef>

#include "utils/mirn_assert.h"

namespace Mirn {

namespace {

template <typename E, std::size_t N>
const char* name_in_table(E value, const char* const (&names)[N]) {
    const auto i = static_cast<int32_t>(value);
    if (i < 0 || static_cast<std::size_t>(i) >= N) dump_core_and_abort("Invalid enum value");
    return names[i];
}

}  // namespace

const char* to_string(ColorFormat format) {
    static const char* const names[] = {"YCbCr SD Reduced (BT.601)", "YCbCr SD Full (BT.601)",
                                        "YCbCr HD Reduced (BT.709)", "YCbCr HD Full (BT.709)"};
    return name_in_table(format, names);
}

const char* stereo_eye_display_name(StereoEye eye) {
    static const char* const names[] = {"Both", "Left", "Right", "None"};
    return name_in_table(eye, names);
}

const char* video_stereo_mode_display_name(VideoStereoMode mode) {
    static const char* const names[] = {"Mono", "Up Down", "Down Up", "Left Right", "Right Left"};
    return name_in_table(mode, names);
}

const char* video_mono_use_eye_display_name(VideoMonoUseEye eye) {
    static const char* const names[] = {"Left", "Right"};
    return name_in_table(eye, names);
}

const char* render_pixel_format_display_name(Config::RenderPixelFormat format) {
    static const char* const names[] = {"Int8", "Float16", "Float32"};
    return name_in_table(format, names);
}

const char* nvenc_pipelining_type_display_name(Config::NvencPipeliningType type) {
    static const char* const names[] = {"Minimal", "One Extra Wait State", "Two Extra Wait States"};
    return name_in_table(type, names);
}

const char* hmd_kind_display_name(HmdKind kind) {
    static const char* const names[] = {"Invalid", "None", "Hmd"};
    return name_in_table(kind, names);
}

}  // namespace Mirn
