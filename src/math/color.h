#pragma once
// The program's fixed colour palette (interface theme, overlays, default backgrounds) and
// colour-space conversions. Colours are Vec4 (red, green, blue, alpha) or Vec3 (red, green,
// blue), each channel in [0, 1]. Any thread.

#include "math/vec.h"

namespace Mirn {

// --- palette (alpha 1 unless noted) ---
Vec4 color_accent();         // HSV (32 degrees, 0.69, 0.98)
Vec4 color_accent_dim();     // HSV (32 degrees, 0.44, 0.68)
Vec4 color_accent_dark();    // HSV (32 degrees, 0.69, 0.35)
Vec4 color_accent_darker();  // HSV (32 degrees, 0.69, 0.30)
Vec4 color_accent_muted();   // HSV (32 degrees, 0.30, 0.45)
Vec4 color_accent_light();   // HSV (32 degrees, 0.60, 0.80)
Vec4 color_orange();
Vec4 color_red();
Vec4 color_green();
Vec4 color_white();  // 0.98: the interface's white, a touch below full
Vec4 color_opaque_white();
Vec4 color_white_faint();  // alpha 0.14
Vec4 color_grey();
Vec4 color_dark_grey();
Vec4 color_darker_grey();
Vec4 color_mid_grey();
Vec4 color_grey_16();
Vec4 default_background_color();  // a new project's background
Vec4 color_grey_60_translucent();  // alpha 0.8
Vec4 color_grey_70_translucent();  // alpha 0.8
Vec4 color_grey_90_translucent();  // alpha 0.8
Vec4 color_shadow();               // alpha 0.7
Vec4 color_black();
Vec4 color_transparent();  // alpha 0
Vec4 color_pure_red();
Vec4 color_pure_green();
Vec4 color_pure_blue();

// --- conversions ---
// h, s, v in [0, 1] (hue wraps) to RGB with alpha 1; the conversion of the interface library,
// so colours picked in its widgets come out alike.
Vec4 color_from_hsv(float h, float s, float v);
// (h, s, v) of an RGB colour, by the interface library's conversion.
Vec3 rgb_to_hsv(Vec3 rgb);
// A colour of saturation s and value v with a random hue (the calling thread's generator).
Vec4 random_color(float s, float v);

Vec3 rgb_from_255(Vec3 v);  // v / 255 per channel
Vec3 rgb_to_255(Vec3 v);    // v * 255 per channel

// Each channel rounded down to an 8-bit step (c * 255 truncated, clamped to 0..255) and back to
// [0, 1]: what the colour becomes once stored in 8 bits. Values below 1/255 become 0; NaN
// becomes 0.
Vec3 quantize_color8(Vec3 rgb);

// BT.709 YCbCr, limited ("reduced") range: Y in [16, 235] / 255, Cb and Cr in [16, 240] / 255.
Vec3 rgb_to_ycbcr_hd_reduced(Vec3 rgb);
// BT.709 YCbCr, full range, each clamped to [0, 1].
Vec3 rgb_to_ycbcr_hd_full(Vec3 rgb);
// (Y, Cb, Cr) to RGB with the limited-range expansion c * 255 / 219 - 16 / 255 after the
// matrix, clamped to [0, 1].
Vec3 ycbcr_to_rgb(Vec3 ycbcr);

}  // namespace Mirn
