/*
 * Builds the palette colours from fixed RGB, grey or HSV values on each call and converts colours
 * between RGB, HSV, 8-bit steps and YCbCr. The accent shades and random_color go through
 * color_from_hsv, while the rest of the palette goes through the small rgba and grey helpers. The
 * palette functions and converters work on their arguments and constants alone, so they can be
 * called in any order. The exception is random_color, which draws from the random generator and so
 * gives a new result per call.
 */
#include "math/color.h"

#include <algorithm>
#include <cmath>

#include "mirn_rs/random.h"
#include "utils/checked_cast.h"

namespace Mirn {

namespace {

// Held as a fraction of a full turn, 32 / 360, the unit color_from_hsv takes. The accent shades
// share it and differ in saturation and value only, so a change here shifts the whole accent
// family.
constexpr float kAccentHue = 0.088888891f;  // 32 degrees

constexpr Vec4 rgba(float r, float g, float b, float a = 1) { return Vec4{r, g, b, a}; }
constexpr Vec4 grey(float v, float a = 1) { return Vec4{v, v, v, a}; }

float clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }

}  // namespace

// The hue falls in sector 0 with f = 0.533, so red stays at v = 0.98, green becomes t = 0.664 and
// blue p = 0.304.
Vec4 color_accent() { return color_from_hsv(kAccentHue, 0.69f, 0.98f); }
Vec4 color_accent_dim() { return color_from_hsv(kAccentHue, 0.44f, 0.68f); }
Vec4 color_accent_dark() { return color_from_hsv(kAccentHue, 0.69f, 0.35f); }
Vec4 color_accent_darker() { return color_from_hsv(kAccentHue, 0.69f, 0.30f); }
Vec4 color_accent_muted() { return color_from_hsv(kAccentHue, 0.30f, 0.45f); }
Vec4 color_accent_light() { return color_from_hsv(kAccentHue, 0.60f, 0.80f); }
Vec4 color_orange() { return rgba(255 / 255.0f, 150 / 255.0f, 50 / 255.0f); }
Vec4 color_red() { return rgba(255 / 255.0f, 50 / 255.0f, 50 / 255.0f); }
Vec4 color_green() { return rgba(20 / 255.0f, 190 / 255.0f, 20 / 255.0f); }
Vec4 color_white() { return grey(0.98f); }
Vec4 color_opaque_white() { return grey(1); }
Vec4 color_white_faint() { return grey(1, 0.14f); }
Vec4 color_grey() { return grey(0.5f); }
Vec4 color_dark_grey() { return grey(0.2f); }
Vec4 color_darker_grey() { return grey(0.165f); }
Vec4 color_mid_grey() { return grey(60 / 255.0f); }
Vec4 color_grey_16() { return grey(0.16f); }
Vec4 default_background_color() { return grey(0.12f); }
// Alpha is kept apart from the colour: the result is (0.6, 0.6, 0.6, 0.8), not multiplied through.
Vec4 color_grey_60_translucent() { return grey(0.6f, 0.8f); }
Vec4 color_grey_70_translucent() { return grey(0.7f, 0.8f); }
Vec4 color_grey_90_translucent() { return grey(0.9f, 0.8f); }
Vec4 color_shadow() { return grey(0.05f, 0.7f); }
Vec4 color_black() { return grey(0); }
Vec4 color_transparent() { return grey(0, 0); }
Vec4 color_pure_red() { return rgba(1, 0, 0); }
Vec4 color_pure_green() { return rgba(0, 1, 0); }
Vec4 color_pure_blue() { return rgba(0, 0, 1); }

Vec4 color_from_hsv(float h, float s, float v) {
    // Without saturation the hue has no effect, so it is left out of the arithmetic altogether.
    if (s == 0.0f) return rgba(v, v, v);  // grey
    // Dropping whole turns and dividing by a sixth of a turn gives a sector number plus a
    // fraction: hue 0.5 becomes 3.0, and hue 1 becomes 0, the same red as hue 0.
    h = std::fmod(h, 1.0f) / (60.0f / 360.0f);
    const int i = static_cast<int>(h);
    const float f = h - static_cast<float>(i);
    // Within a sector one channel stays at v and one at p, the lowest level; the third falls from
    // v to p (q) or rises from p to v (t) as f grows.
    const float p = v * (1.0f - s);
    const float q = v * (1.0f - s * f);
    const float t = v * (1.0f - s * (1.0f - f));
    switch (i) {
        case 0: return rgba(v, t, p);
        case 1: return rgba(q, v, p);
        case 2: return rgba(p, v, t);
        case 3: return rgba(p, q, v);
        case 4: return rgba(t, p, v);
        // Sector 5, from magenta back to red.
        default: return rgba(v, p, q);
    }
}

// Two swaps bring the largest channel into r while k records the hue offset they cause. Pure green
// swaps once, giving k = -1/3 and hue 1/3; pure blue swaps twice, giving k = -1/3 + 1 = 2/3. The
// absolute value at the end undoes the sign that a swap leaves.
Vec3 rgb_to_hsv(Vec3 rgb) {
    float r = rgb.x, g = rgb.y, b = rgb.z;
    float k = 0.0f;
    if (g < b) {
        std::swap(g, b);
        k = -1.0f;
    }
    if (r < g) {
        std::swap(r, g);
        k = -2.0f / 6.0f - k;
    }
    const float chroma = r - (g < b ? g : b);
    // The tiny terms keep black and greys free of a division by zero.
    return Vec3{std::fabs(k + (g - b) / (6.0f * chroma + 1e-20f)), chroma / (r + 1e-20f), r};
}

Vec4 random_color(float s, float v) {
    // The low 16 bits give 65536 steps from 0 to 1 inclusive; both ends are the same red, since
    // the hue wraps.
    const float hue = static_cast<float>(mirn_rs::random::random_u32() & 0xFFFFu) / 65535.0f;
    return color_from_hsv(hue, s, v);
}

Vec3 rgb_from_255(Vec3 v) { return Vec3{v.x / 255.0f, v.y / 255.0f, v.z / 255.0f}; }

Vec3 rgb_to_255(Vec3 v) { return Vec3{v.x * 255.0f, v.y * 255.0f, v.z * 255.0f}; }

Vec3 quantize_color8(Vec3 rgb) {
    const auto channel = [](float c) {
        // Colours come from settings files and editors: limit the value first so that a wild
        // or NaN channel clamps like any other out-of-range one instead of failing the cast.
        const float limited = std::fmin(std::fmax(c, -1.0f), 2.0f);
        // The cast drops the fraction, so 0.5 gives 127.5, then step 127 and 0.498. NaN has become
        // -1 by now and ends at step 0.
        const i32 step = std::clamp(MIRN_CAST(i32, limited * 255.0f), 0, 255);
        return static_cast<float>(step) / 255.0f;
    };
    return Vec3{channel(rgb.x), channel(rgb.y), channel(rgb.z)};
}

Vec3 rgb_to_ycbcr_hd_reduced(Vec3 c) {
    // The weights add up to 0.859, about 219 / 255, so black lands on 16 / 255 and white a hair
    // above 235 / 255, which the clamp takes off.
    const float y = 0.183f * c.x + 0.614f * c.y + 0.062f * c.z + 16.0f / 255.0f;
    const float cb = -0.101f * c.x - 0.339f * c.y + 0.439f * c.z + 128.0f / 255.0f;
    const float cr = 0.439f * c.x - 0.399f * c.y - 0.040f * c.z + 128.0f / 255.0f;
    return Vec3{std::clamp(y, 16.0f / 255.0f, 235.0f / 255.0f), std::clamp(cb, 16.0f / 255.0f, 240.0f / 255.0f),
                std::clamp(cr, 16.0f / 255.0f, 240.0f / 255.0f)};
}

Vec3 rgb_to_ycbcr_hd_full(Vec3 c) {
    const float y = 0.213f * c.x + 0.715f * c.y + 0.072f * c.z;
    // These weights add up to 0, so greys get exactly the 128 / 255 midpoint, up to rounding. Pure
    // blue reaches 0.5 + 128 / 255, just over 1, hence the clamp.
    const float cb = -0.115f * c.x - 0.385f * c.y + 0.5f * c.z + 128.0f / 255.0f;
    const float cr = 0.5f * c.x - 0.454f * c.y - 0.046f * c.z + 128.0f / 255.0f;
    return Vec3{clamp01(y), clamp01(cb), clamp01(cr)};
}

Vec3 ycbcr_to_rgb(Vec3 ycc) {
    const float y = ycc.x, cb = ycc.y - 0.5f, cr = ycc.z - 0.5f;
    const float r = y + 1.402f * cr;
    const float g = y - 0.34414f * cb - 0.71414f * cr;
    const float b = y + 1.772f * cb;
    // Limited-range expansion; the offset is subtracted after the scaling.
    const auto expand = [](float c) { return clamp01(c * 255.0f / 219.0f - 16.0f / 255.0f); };
    return Vec3{expand(r), expand(g), expand(b)};
}

}  // namespace Mirn
