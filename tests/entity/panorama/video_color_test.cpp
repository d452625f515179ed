// The tone curve's evaluation and change test, the curve texture's uploads, the key colour's
// quantisation and the switch lines.

#include <gtest/gtest.h>

#include <cmath>

#include "entity/panorama/video_color.h"
#include "generated_settings/panorama_video_settings.h"

namespace Mirn {
namespace {

// Each case calls free or static functions on plain settings values, so no graphics context is
// needed. ColorCurve::evaluate looks for the curve parameter whose x matches the input by repeated
// halving and returns the y there; its last argument is the number of halvings.
TEST(ColorCurve, DefaultPointsGiveTheIdentity) {
    const Config::CurveData curve;
    for (int i = 0; i <= 1000; ++i) {
        const float x = i / 1000.0f;
        // Eight halvings from t = 0.5 leave t within 1/512; at the curve's steepest slope of 1.125
        // that is an error of about 0.0022.
        EXPECT_NEAR(ColorCurve::evaluate(x, curve, 8), x, 0.0023f) << x;
    }
}

TEST(ColorCurve, EndsAreTakenWithoutBisection) {
    Config::CurveData curve;
    curve.p1 = Vec2{0.0f, 0.2f};
    curve.p4 = Vec2{1.0f, 0.7f};
    EXPECT_FLOAT_EQ(ColorCurve::evaluate(-0.5f, curve, 8), 0.2f);
    EXPECT_FLOAT_EQ(ColorCurve::evaluate(0.0f, curve, 8), 0.2f);
    EXPECT_FLOAT_EQ(ColorCurve::evaluate(1.0f, curve, 8), 0.7f);
    // No bisection steps: the curve at t = 0.5, (0.2 + 3 * 0.25 + 3 * 0.75 + 0.7) / 8.
    EXPECT_NEAR(ColorCurve::evaluate(0.3f, curve, 0), (0.2f + 0.75f + 2.25f + 0.7f) / 8.0f, 1e-6);
}

TEST(ColorCurve, DiffersAtTheThreshold) {
    const Config::CurveData a;
    Config::CurveData b;
    b.p2.x += 0.0001f;
    EXPECT_FALSE(ColorCurve::differs(a, b));
    // Set from a again, so that the first step is not added to this one.
    b.p2.x = a.p2.x + 0.0002f;
    EXPECT_TRUE(ColorCurve::differs(a, b));
    b = a;
    // Comparisons with NaN are false, so a plain "greater than the threshold" would miss this
    // change.
    b.p3.y = NAN;
    EXPECT_TRUE(ColorCurve::differs(a, b));
}

TEST(VideoColor, KeyColourIsQuantisedToEightBitSteps) {
    const Vec3 q = quantize_key_color(Vec3{0.1f, 1.5f, -0.2f});
    EXPECT_FLOAT_EQ(q.x, 25.0f / 255.0f);  // 25.5 truncated
    // Values outside 0..1 are clamped, and NaN becomes 0.
    EXPECT_FLOAT_EQ(q.y, 1.0f);
    EXPECT_FLOAT_EQ(q.z, 0.0f);
    EXPECT_FLOAT_EQ(quantize_key_color(Vec3{NAN, 0, 0}).x, 0.0f);
}

TEST(VideoColor, SwitchLinesAndFlags) {
    EXPECT_EQ(shader_define("USE_BASIC_COLOR_ADJUSTMETS", 1), "#define USE_BASIC_COLOR_ADJUSTMETS 1");
    Config::PanoramaVideoSettings settings;
    settings.use_lut = true;
    settings.grayscale = true;
    VideoShaderFlags flags = video_shader_flags(settings, false, false);
    EXPECT_FALSE(flags.lut);  // no table loaded
    EXPECT_TRUE(flags.grayscale);
    EXPECT_TRUE(video_shader_flags(settings, true, false).lut);
}

}  // namespace
}  // namespace Mirn
