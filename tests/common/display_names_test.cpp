/*
 * Checks the functions that turn enum values into display names, and those that turn colour and
 * pixel formats into numeric codes, against fixed tables. names_of collects the names of
 * consecutive enum values, so one comparison covers both wording and order, while the code tests
 * go value by value. The two death tests hand such functions values outside the named ones and
 * expect the process to stop with a message instead of returning a fallback.
 */
#include "common/display_names.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "common/application_type.h"
#include "common/color_format.h"

namespace {

using namespace Mirn;

template <typename E>
std::vector<std::string> names_of(const char* (*name)(E), int count) {
    // Walks the underlying values 0 to count - 1, so the expected lists tie each name to a number:
    // for the stereo eye, value 1 must print "Left".
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(name(static_cast<E>(i)));
    return out;
}

using Names = std::vector<std::string>;

TEST(DisplayNames, EveryValue) {
    // Naming ColorFormat fixes the type of the function pointer, which lets the compiler pick the
    // right to_string if it is overloaded.
    EXPECT_EQ(names_of<ColorFormat>(to_string, 4), (Names{"YCbCr SD Reduced (BT.601)", "YCbCr SD Full (BT.601)",
                                                          "YCbCr HD Reduced (BT.709)", "YCbCr HD Full (BT.709)"}));
    EXPECT_EQ(names_of(stereo_eye_display_name, 4), (Names{"Both", "Left", "Right", "None"}));
    EXPECT_EQ(names_of(video_stereo_mode_display_name, 5), (Names{"Mono", "Up Down", "Down Up", "Left Right", "Right Left"}));
    EXPECT_EQ(names_of(video_mono_use_eye_display_name, 2), (Names{"Left", "Right"}));
    EXPECT_EQ(names_of(render_pixel_format_display_name, 3), (Names{"Int8", "Float16", "Float32"}));
    EXPECT_EQ(names_of(nvenc_pipelining_type_display_name, 3),
              (Names{"Minimal", "One Extra Wait State", "Two Extra Wait States"}));
    EXPECT_EQ(names_of(hmd_kind_display_name, 3), (Names{"Invalid", "None", "Hmd"}));
    EXPECT_STREQ(app_kind_name(ApplicationType::Player), "MirnVR");
    EXPECT_STREQ(app_kind_name(ApplicationType::Streamer), "Mirn Streamer");
}

TEST(DisplayNamesDeathTest, OutOfRangeValuesAreFatal) {
    // EXPECT_EXIT runs each call in a child process, so the trap ends the child and not the test
    // run. The child must die of SIGTRAP and have the message on stderr.
    const auto trap = testing::KilledBySignal(SIGTRAP);
    EXPECT_EXIT(to_string(static_cast<ColorFormat>(4)), trap, "Invalid enum value");
    EXPECT_EXIT(stereo_eye_display_name(static_cast<StereoEye>(-1)), trap, "Invalid enum value");
    EXPECT_EXIT(video_stereo_mode_display_name(static_cast<VideoStereoMode>(5)), trap, "Invalid enum value");
    EXPECT_EXIT(video_mono_use_eye_display_name(static_cast<VideoMonoUseEye>(2)), trap, "Invalid enum value");
    EXPECT_EXIT(render_pixel_format_display_name(static_cast<Config::RenderPixelFormat>(3)), trap, "Invalid enum value");
    EXPECT_EXIT(nvenc_pipelining_type_display_name(static_cast<Config::NvencPipeliningType>(3)), trap,
                "Invalid enum value");
    EXPECT_EXIT(hmd_kind_display_name(static_cast<HmdKind>(3)), trap, "Invalid enum value");
    // Player and Streamer both give names while 1 is refused, so neither has the value 1, and a
    // names_of walk over this type would hit the trap.
    EXPECT_EXIT(app_kind_name(static_cast<ApplicationType>(1)), trap, "illegal enum value");
}

TEST(ColorFormat, H273Codes) {
    struct Case {
        ColorFormat format;
        int32_t code, fullRange;
    };
    // SD or HD decides the code and reduced or full decides the flag: y_cb_cr_sd_full is 6 with
    // flag 1, y_cb_cr_hd_reduced is 1 with flag 0.
    for (const Case& c : {Case{ColorFormat::y_cb_cr_sd_reduced, 6, 0}, Case{ColorFormat::y_cb_cr_sd_full, 6, 1},
                          Case{ColorFormat::y_cb_cr_hd_reduced, 1, 0}, Case{ColorFormat::y_cb_cr_hd_full, 1, 1}}) {
        SCOPED_TRACE(to_string(c.format));
        EXPECT_EQ(color_primaries(c.format), c.code);
        EXPECT_EQ(transfer_characteristics(c.format), c.code);
        EXPECT_EQ(matrix_coefficients(c.format), c.code);
        EXPECT_EQ(video_full_range_flag(c.format), c.fullRange);
    }
    // The texture codes are not consecutive, so casting the enumerator cannot replace this lookup.
    EXPECT_EQ(render_pixel_format_texture_code(Config::RenderPixelFormat::int8), 1);
    EXPECT_EQ(render_pixel_format_texture_code(Config::RenderPixelFormat::float16), 12);
    EXPECT_EQ(render_pixel_format_texture_code(Config::RenderPixelFormat::float32), 13);
}

TEST(ColorFormatDeathTest, OutOfRangeValuesAreFatal) {
    const auto trap = testing::KilledBySignal(SIGTRAP);
    EXPECT_EXIT(color_primaries(static_cast<ColorFormat>(9)), trap, "Invalid enum value");
    EXPECT_EXIT(video_full_range_flag(static_cast<ColorFormat>(-1)), trap, "Invalid enum value");
    EXPECT_EXIT(render_pixel_format_texture_code(static_cast<Config::RenderPixelFormat>(7)), trap, "Invalid enum value");
}

}  // namespace
