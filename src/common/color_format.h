#pragma once
// What a ColorFormat means in the code points of ITU-T H.273, as decoders and encoders signal
// colour descriptions: BT.601 formats are code 6 (525-line), BT.709 formats code 1, for the
// colour primaries, the transfer characteristics and the matrix coefficients alike; the
// full-range flag is the video_full_range_flag. Any other value is fatal ("Invalid enum
// value"). Any thread.

#include <cstdint>

#include "common/settings_enums.h"

namespace Mirn {

int32_t color_primaries(ColorFormat format);
int32_t transfer_characteristics(ColorFormat format);
int32_t matrix_coefficients(ColorFormat format);
// 1 for the full-range formats, 0 for the reduced (limited) ones.
int32_t video_full_range_flag(ColorFormat format);

// Texture format code of the render targets for a render pixel format: int8 -> 1 (RGBA, 8 bits
// per channel), float16 -> 12 (RGBA16, half float), float32 -> 13 (RGBA32, float); the
// numbering of the graphics layer's texture formats. Any other value is fatal.
int32_t render_pixel_format_texture_code(Config::RenderPixelFormat format);

}  // namespace Mirn
