/*
 * Checks the colour helpers against expected values written out by hand, so a changed constant or
 * formula shows up as a mismatch in a named row. The palette, HSV, 8-bit and YCbCr tests walk
 * tables of cases, and SCOPED_TRACE puts the row's name or inputs into a failure message.
 * Components are floats on a 0 to 1 scale, except on the 255 side of the 8-bit helpers. The tests
 * share no state and can run in any order.
 */
#include "math/color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "math_test_util.h"

namespace {

using namespace Mirn;
using TestUtil::expect_vec_near;

TEST(Color, AccentPalette) {
    // Expected values from the standard HSV formula, worked out separately.
    struct Case {
        const char* name;
        // The palette entries are functions, so a row holds a pointer and the loop makes the call.
        Vec4 (*color)();
        Vec4 want;
    };
    // The six accent shades share one hue and differ in saturation and value: for the first,
    // (0.66444 - 0.3038) / (0.98 - 0.3038) = 0.5333, and a sixth of that is hue 0.0889, or 32
    // degrees.
    for (const Case& c : {Case{"accent", color_accent, {0.98f, 0.66444f, 0.3038f, 1}},
                          Case{"dim", color_accent_dim, {0.68f, 0.54037f, 0.3808f, 1}},
                          Case{"dark", color_accent_dark, {0.35f, 0.2373f, 0.1085f, 1}},
                          Case{"darker", color_accent_darker, {0.30f, 0.2034f, 0.093f, 1}},
                          Case{"muted", color_accent_muted, {0.45f, 0.387f, 0.315f, 1}},
                          Case{"light", color_accent_light, {0.80f, 0.576f, 0.32f, 1}},
                          Case{"orange", color_orange, {1, 0.588235f, 0.196078f, 1}},
                          Case{"red", color_red, {1, 0.196078f, 0.196078f, 1}},
                          Case{"green", color_green, {0.078431f, 0.745098f, 0.078431f, 1}},
                          Case{"white", color_white, {0.98f, 0.98f, 0.98f, 1}},
                          Case{"opaque white", color_opaque_white, {1, 1, 1, 1}},
                          Case{"white faint", color_white_faint, {1, 1, 1, 0.14f}},
                          Case{"mid grey", color_mid_grey, {0.235294f, 0.235294f, 0.235294f, 1}},
                          Case{"darker grey", color_darker_grey, {0.165f, 0.165f, 0.165f, 1}},
                          Case{"background", default_background_color, {0.12f, 0.12f, 0.12f, 1}},
                          Case{"grey 70", color_grey_70_translucent, {0.7f, 0.7f, 0.7f, 0.8f}},
                          Case{"shadow", color_shadow, {0.05f, 0.05f, 0.05f, 0.7f}},
                          Case{"transparent", color_transparent, {0, 0, 0, 0}},
                          Case{"pure blue", color_pure_blue, {0, 0, 1, 1}}}) {
        SCOPED_TRACE(c.name);
        expect_vec_near(c.color(), c.want);
    }
}

TEST(Color, HsvConversions) {
    struct Case {
        float h, s, v;
        Vec3 rgb;
    };
    // Hue is a fraction of a full turn, so 1/3 is green and 5/6 magenta. For {0.2, 0.4, 0.6} the
    // spread is 0.4: saturation 0.4 / 0.6 = 0.6667, hue (4 + (0.2 - 0.4) / 0.4) / 6 = 0.5833.
    for (const Case& c : {Case{0, 1, 1, {1, 0, 0}}, Case{1.0f / 3, 1, 1, {0, 1, 0}}, Case{2.0f / 3, 1, 1, {0, 0, 1}},
                          Case{1.0f / 6, 1, 1, {1, 1, 0}}, Case{0.5f, 1, 0.5f, {0, 0.5f, 0.5f}},
                          Case{5.0f / 6, 1, 1, {1, 0, 1}}, Case{1.0f, 1, 1, {1, 0, 0}} /* hue wraps */,
                          Case{0.58333333f, 0.6666667f, 0.6f, {0.2f, 0.4f, 0.6f}}, Case{0.3f, 0, 0.4f, {0.4f, 0.4f, 0.4f}}}) {
        SCOPED_TRACE(testing::Message() << c.h << " " << c.s << " " << c.v);
        const Vec4 rgba = color_from_hsv(c.h, c.s, c.v);
        expect_vec_near(Vec3{rgba.x, rgba.y, rgba.z}, c.rgb);
        EXPECT_EQ(rgba.w, 1);
        // Only these rows survive the way back: a grey has lost its hue, and hue 1 gives the same
        // red as hue 0.
        if (c.s > 0 && c.h < 1) {
            expect_vec_near(rgb_to_hsv(c.rgb), Vec3{c.h, c.s, c.v});
        }
    }
    // Black and grey have no defined hue, and black would divide by a zero maximum; both must
    // yield hue 0 and saturation 0.
    expect_vec_near(rgb_to_hsv(Vec3{0, 0, 0}), Vec3{0, 0, 0});
    expect_vec_near(rgb_to_hsv(Vec3{0.5f, 0.5f, 0.5f}), Vec3{0, 0, 0.5f});
}

TEST(Color, RandomColor) {
    // The hue is random, so repeated draws check what must hold for whichever one comes up.
    for (int i = 0; i < 50; ++i) {
        // No saturation: a grey of value v whatever the hue.
        EXPECT_EQ(random_color(0, 0.3f), (Vec4{0.3f, 0.3f, 0.3f, 1}));
        // Full saturation and value leave only the hue free, so converting back must give 1 for
        // both.
        const Vec4 c = random_color(1, 1);
        const Vec3 hsv = rgb_to_hsv(Vec3{c.x, c.y, c.z});
        EXPECT_NEAR(hsv.y, 1, 1e-5);
        EXPECT_NEAR(hsv.z, 1, 1e-5);
    }
}

TEST(Color, EightBitSteps) {
    expect_vec_near(rgb_from_255(Vec3{255, 51, 0}), Vec3{1, 0.2f, 0});
    // The looser tolerance suits values up to 255, where neighbouring floats are about 1.5e-5
    // apart.
    expect_vec_near(rgb_to_255(Vec3{1, 0.2f, 0}), Vec3{255, 51, 0}, 1e-4f);
    struct Case {
        Vec3 in, want;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Steps are cut down, not rounded: 0.5 * 255 = 127.5 gives 127, and 0.004 * 255 = 1.02 gives
    // 1. Out-of-range input is clamped, however large, and NaN becomes 0.
    for (const Case& c : {Case{{0.5f, 1.2f, -0.1f}, {127 / 255.0f, 1, 0}}, Case{{0.003f, 0.004f, 1}, {0, 1 / 255.0f, 1}},
                          Case{{1e30f, -1e30f, nan}, {1, 0, 0}}, Case{{0.2f, 0.4f, 0.6f}, {51 / 255.0f, 102 / 255.0f, 153 / 255.0f}}}) {
        SCOPED_TRACE(testing::Message() << c.in.x << " " << c.in.y << " " << c.in.z);
        expect_vec_near(quantize_color8(c.in), c.want, 1e-6f);
    }
}

TEST(Color, YCbCr) {
    struct Case {
        const char* name;
        Vec3 rgb, reduced, full;
    };
    // White's reduced Cb is 0.50096, not 128/255 = 0.50196, because the three-decimal weights add
    // up to -0.001: red gives -0.101, blue +0.439, which leaves -0.339 for green.
    for (const Case& c : {
             Case{"black", {0, 0, 0}, {16 / 255.0f, 128 / 255.0f, 128 / 255.0f}, {0, 128 / 255.0f, 128 / 255.0f}},
             Case{"white", {1, 1, 1}, {235 / 255.0f, 0.50096f, 128 / 255.0f}, {1, 128 / 255.0f, 0.50196f}},
             Case{"red", {1, 0, 0}, {0.24575f, 0.40096f, 0.94096f}, {0.213f, 0.38696f, 1}},
             Case{"blue", {0, 0, 1}, {0.12475f, 0.94096f, 0.46196f}, {0.072f, 1, 0.45596f}},
         }) {
        SCOPED_TRACE(c.name);
        expect_vec_near(rgb_to_ycbcr_hd_reduced(c.rgb), c.reduced, 1e-5f);
        expect_vec_near(rgb_to_ycbcr_hd_full(c.rgb), c.full, 1e-5f);
    }
    // Back to RGB: the matrix, then c * 255 / 219 - 16 / 255, clamped.
    expect_vec_near(ycbcr_to_rgb(Vec3{0.5f, 0.5f, 0.5f}), Vec3{0.519447f, 0.519447f, 0.519447f}, 1e-5f);
    // The offset comes off after the scaling: 0.062745 * 255 / 219 - 0.062745 = 0.0103.
    expect_vec_near(ycbcr_to_rgb(Vec3{16 / 255.0f, 0.5f, 0.5f}), Vec3{0.0103f, 0.0103f, 0.0103f}, 1e-4f);
    // Unclamped this would be -0.0627.
    expect_vec_near(ycbcr_to_rgb(Vec3{0, 0.5f, 0.5f}), Vec3{0, 0, 0});
    // Unclamped this would be 255 / 219 - 16 / 255 = 1.1016.
    expect_vec_near(ycbcr_to_rgb(Vec3{1, 0.5f, 0.5f}), Vec3{1, 1, 1});
    // Cr 0.6: R = 0.5 + 0.1402 = 0.6402, G = 0.5 - 0.071414 = 0.428586, B = 0.5.
    expect_vec_near(ycbcr_to_rgb(Vec3{0.5f, 0.5f, 0.6f}),
                    Vec3{0.6402f * 255 / 219 - 16 / 255.0f, 0.428586f * 255 / 219 - 16 / 255.0f, 0.519447f}, 1e-5f);
}

}  // namespace
