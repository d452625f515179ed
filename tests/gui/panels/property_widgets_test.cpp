// The shared property editors in real ImGui frames (frame rate, crop, crop and vignetting), and
// the frame-rate and duration rules behind them.

#include <gtest/gtest.h>

#include <string>

#include "generated_settings/panorama_video_settings.h"
#include "gui/imgui_harness.h"
#include "gui/panels/property_widgets.h"
#include "modules/video_capture/drawn_text.h"

namespace Mirn {
namespace {

using Config::FrameRate;

// Checks the frame-rate, crop and duration helpers, partly as plain function calls and partly as
// editors drawn in ImGui frames. The editor tests keep the edited values in locals, wrap the draw
// call in a lambda and hand it to the harness, which runs it while clicks or typed text are fed
// in. Results are then read back from those locals or from the text that was drawn. In the
// frame-rate helpers a custom rate of -1 means that the preset applies.
TEST(FrameRates, PresetsGiveNamesRatesAndRationalsAndACustomRateWins) {
    struct Case {
        FrameRate rate;
        const char* name;
        float value;
        int32_t numerator;
        int32_t denominator;
    };
    for (const Case& c : {Case{FrameRate::f_r_23_976, "23.976", 23.976f, 24000, 1001},
                          Case{FrameRate::f_r_29_97, "29.97", 29.97f, 30000, 1001},
                          Case{FrameRate::f_r_59_94, "59.94", 59.94f, 60000, 1001},
                          Case{FrameRate::f_r_119_88, "119.88", 119.88f, 120000, 1001},
                          Case{FrameRate::f_r_15, "15", 15.0f, 15, 1}, Case{FrameRate::f_r_25, "25", 25.0f, 25, 1},
                          Case{FrameRate::f_r_120, "120", 120.0f, 120, 1}}) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(frame_rate_name(c.rate), c.name);
        EXPECT_FLOAT_EQ(frame_rate_value(c.rate), c.value);
        const FrameRateRational r = frame_rate_to_rational(c.rate, -1.0f);
        EXPECT_EQ(r.numerator, c.numerator);
        EXPECT_EQ(r.denominator, c.denominator);
        EXPECT_EQ(frame_rate_text(c.rate, -1.0f), c.name);
    }
    // A positive custom rate overrides the preset, here 30. It becomes a fraction over one
    // million, 12.5 * 1000000 = 12500000, and is not reduced.
    const FrameRateRational custom = frame_rate_to_rational(FrameRate::f_r_30, 12.5f);
    EXPECT_EQ(custom.numerator, 12500000);
    EXPECT_EQ(custom.denominator, 1000000);
    EXPECT_EQ(frame_rate_text(FrameRate::f_r_30, 12.5f), "12.50");
    // The rate is divided by the skip count plus one: 60 / (1 + 1) = 30. With a custom rate the
    // preset plays no part: 45 / (2 + 1) = 15.
    EXPECT_FLOAT_EQ(frame_rate_with_skip(FrameRate::f_r_60, -1.0f, 1), 30.0f);
    EXPECT_FLOAT_EQ(frame_rate_with_skip(FrameRate::f_r_60, 45.0f, 2), 15.0f);
    // A value outside the enum must end the process. The death test runs the call in a child
    // process, so the remaining tests still run.
    EXPECT_DEATH(frame_rate_name(static_cast<FrameRate>(12)), "Invalid enum value");
}

TEST(FrameRates, TickingCustomStartsAtThePresetAndUntickingRestoresIt) {
    TestUtil::ImGuiHarness gui;
    FrameRate rate = FrameRate::f_r_25;
    float custom = -1.0f;
    bool changed = false;
    // The draw call stands left of the ||, so it runs in each frame even after changed has become
    // true. The other way round, short-circuiting would stop drawing the editor.
    const auto body = [&] { changed = draw_frame_rate_gui(&rate, &custom) || changed; };
    gui.frame(body);
    EXPECT_TRUE(TestUtil::drawn("25")) << TestUtil::all_drawn();
    gui.click(ImVec2(140 + 9, TestUtil::drawn_row_y("Custom Frame Rate")), body);
    EXPECT_TRUE(changed);
    EXPECT_FLOAT_EQ(custom, 25.0f);
    gui.frame(body);
    EXPECT_TRUE(TestUtil::drawn("25.00 fps")) << TestUtil::all_drawn();
    // Typed below the range, the custom rate is clamped to 1.
    gui.typeIntoField(ImVec2(140 + 117, TestUtil::drawn_row_y("Frame Rate")), "0.5", body);
    EXPECT_FLOAT_EQ(custom, 1.0f);
    // The flag is sticky, so without this reset the second click would prove nothing.
    changed = false;
    gui.frame(body);
    gui.click(ImVec2(140 + 9, TestUtil::drawn_row_y("Custom Frame Rate")), body);
    EXPECT_TRUE(changed);
    EXPECT_FLOAT_EQ(custom, -1.0f);
    EXPECT_EQ(rate, FrameRate::f_r_25);
    // The preset combo writes the choice.
    gui.frame(body);
    // The ID is hashed from the row label and "##combo" inside the test window, so renaming either
    // one in the editor breaks this lookup.
    const ImGuiID combo =
        TestUtil::ImGuiHarness::idInWindow(TestUtil::ImGuiHarness::kWindowName, {"Frame Rate", "##combo"});
    gui.chooseComboItem(combo, 9, "60", body);
    EXPECT_EQ(rate, FrameRate::f_r_60);
}

TEST(CropEditor, SnapsToWholePixelsAndBoundsEachEdgeByItsOpposite) {
    TestUtil::ImGuiHarness gui;
    Config::CropData crop;
    crop.left = 0.1004f;  // 100.4 px of 1000
    crop.up = 0.2f;
    CropResolution size{1000, 500};
    const auto body = [&] { draw_crop_gui(&crop, size); };
    gui.frame(body);  // no edit: the fractions still snap to pixels
    // 100.4 pixels snap to 100, and 100 / 1000 gives 0.1. The upper edge is measured against the
    // height, where 0.2 * 500 is already a whole 100.
    EXPECT_FLOAT_EQ(crop.left, 0.1f);
    EXPECT_FLOAT_EQ(crop.up, 0.2f);
    EXPECT_TRUE(TestUtil::drawn("100 px")) << TestUtil::all_drawn();
    // Right is bounded by what Left leaves: 900 px.
    gui.typeIntoField(ImVec2(140 + 117, TestUtil::drawn_row_y("Right")), "950", body);
    // The typed 950 stops at 1000 - 100 = 900 pixels, stored as 900 / 1000.
    EXPECT_FLOAT_EQ(crop.right, 0.9f);
    gui.typeIntoField(ImVec2(140 + 117, TestUtil::drawn_row_y("Bottom")), "-5", body);
    EXPECT_FLOAT_EQ(crop.down, 0.0f);

    // Nothing at all without a picture size.
    Config::CropData untouched;
    untouched.left = 0.1234f;
    // A width of zero is enough on its own: the rows are left out and the fraction keeps its
    // unsnapped value.
    gui.frame([&] { draw_crop_gui(&untouched, CropResolution{0, 500}); });
    EXPECT_FALSE(TestUtil::drawn("Left"));
    EXPECT_FLOAT_EQ(untouched.left, 0.1234f);
}

TEST(CropEditor, CircularIsShownInPercentAndTheVignettingTermsClamp) {
    TestUtil::ImGuiHarness gui;
    Config::CropData crop;
    crop.circular = 0.25f;
    bool lastChanged = false;
    const auto body = [&] { lastChanged = draw_crop_and_vignetting_gui(&crop, CropResolution{640, 480}); };
    gui.frame(body);
    EXPECT_TRUE(TestUtil::drawn("25.00 %")) << TestUtil::all_drawn();
    // The field works in percent while the setting stays a fraction, so 40 is stored as 40 / 100.
    gui.typeIntoField(ImVec2(140 + 117, TestUtil::drawn_row_y("Circular")), "40", body);
    EXPECT_FLOAT_EQ(crop.circular, 0.4f);
    gui.typeIntoField(ImVec2(140 + 117, TestUtil::drawn_row_y("Vignetting Comp")), "9", body);
    EXPECT_FLOAT_EQ(crop.vignetting_compensation, 5.0f);
    gui.typeIntoField(ImVec2(140 + 117, TestUtil::drawn_row_y("Vignetting Curve")), "0.25", body);
    EXPECT_FLOAT_EQ(crop.vignetting_linearity, 0.25f);
}

TEST(DurationText, DaysThenTwoDigitTimeAndMilliseconds) {
    constexpr int64_t kMs = 1000000;
    constexpr int64_t kS = 1000 * kMs;
    EXPECT_EQ(format_duration_ns(0), "00:00:00:000");
    EXPECT_EQ(format_duration_ns(86400 * kS + 2 * 3600 * kS + 3 * 60 * kS + 4 * kS + 5 * kMs), "1 day, 02:03:04:005");
    // Nanoseconds below a full millisecond are dropped, not rounded: 999.999999 ms prints as 999
    // instead of carrying into the next second.
    EXPECT_EQ(format_duration_ns(3 * 86400 * kS + 999 * kMs + 999999), "3 days, 00:00:00:999");
    EXPECT_STREQ(statistics_unit_name(0), "fps");
    EXPECT_STREQ(statistics_unit_name(1), "ms/frame");
    EXPECT_DEATH(statistics_unit_name(2), "Invalid enum value");
}

}  // namespace
}  // namespace Mirn
