#pragma once
// Display names of enumerations, as the interface shows them in combo boxes and status lines.
// Each maps every value to a fixed text; any other value is a programming error that ends the
// program with "Invalid enum value". (The application's own name, app_kind_name, is in
// common/application_type.h.) Any thread.

#include <cstddef>
#include <cstdint>

#include "common/hmd_kind.h"
#include "common/settings_enums.h"
#include "utils/mirn_assert.h"

namespace Mirn {

// The text of `value` in a table of display names indexed by the enumeration's values; a value
// outside the table is fatal ("Invalid enum value"). The one look-up of every display-name
// function.
template <typename E, std::size_t N>
const char* enum_display_name(E value, const char* const (&names)[N]) {
    const auto i = static_cast<int32_t>(value);
    if (i < 0 || static_cast<std::size_t>(i) >= N) dump_core_and_abort("Invalid enum value");
    return names[i];
}

// "YCbCr SD Reduced (BT.601)", "YCbCr SD Full (BT.601)", "YCbCr HD Reduced (BT.709)",
// "YCbCr HD Full (BT.709)".
const char* to_string(ColorFormat format);
// "Both", "Left", "Right", "None".
const char* stereo_eye_display_name(StereoEye eye);
// "Mono", "Up Down", "Down Up", "Left Right", "Right Left".
const char* video_stereo_mode_display_name(VideoStereoMode mode);
// "Left", "Right".
const char* video_mono_use_eye_display_name(VideoMonoUseEye eye);
// "Int8", "Float16", "Float32".
const char* render_pixel_format_display_name(Config::RenderPixelFormat format);
// "Minimal", "One Extra Wait State", "Two Extra Wait States".
const char* nvenc_pipelining_type_display_name(Config::NvencPipeliningType type);
// "Invalid", "None", "Hmd".
const char* hmd_kind_display_name(HmdKind kind);

}  // namespace Mirn
