// The encoder's rules (default settings, target bitrate, extra-data trailer) and its bitrate,
// FEC panels in real ImGui frames.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "generated_settings/bandwidth_control_settings.h"
#include "gui/imgui_harness.h"
#include "gui/panels/encoder_panels.h"
#include "modules/video_capture/drawn_text.h"

namespace Mirn {
namespace {

using Config::FrameRate;

TEST(EncoderRules, TheStationsDefaultsAndTheTargetBitrate) {
    const Config::VideoEncoderSettings defaults = default_video_encoder_settings();
    EXPECT_EQ(defaults.width, 1920);
    EXPECT_EQ(defaults.height, 1088);
    EXPECT_EQ(defaults.frame_rate, FrameRate::f_r_30);
    EXPECT_LE(defaults.fps, 0.0f);
    EXPECT_EQ(defaults.bitrate, 4000000);
    // Without a per-pixel rate the plain bitrate is returned, whatever the picture size.
    EXPECT_EQ(VideoEncoderSettings::targetBitrate(defaults, 1920, 1080), 4000000);  // no per-MP value

    Config::VideoEncoderSettings s = defaults;
    s.bitrate_per_pixel = Option<float>::some(2.0f);
    s.bitrate_per_pixel_cap = Option<float>::none();
    // 2.0 bits for each of 1920 x 1080 = 2073600 pixels gives 4147200 at the 30 fps preset. The
    // cap is cleared above so that it cannot limit this value.
    EXPECT_EQ(VideoEncoderSettings::targetBitrate(s, 1920, 1080), 4147200);
    s.frame_rate = FrameRate::f_r_15;
    // Half the frame rate costs more than half the bitrate: 2073600 is multiplied by 1.243735,
    // giving about 2579009. The tolerance of 2 absorbs float rounding.
    const double low = 4147200.0 / 2.0 * (1.471 - 0.2157 - 0.011565);
    EXPECT_NEAR(static_cast<double>(VideoEncoderSettings::targetBitrate(s, 1920, 1080)), low, 2.0);
    s.fps = 60.0f;  // a custom rate wins over the preset
    // 60 fps is twice the 30 fps reference, so the rate simply doubles, although frame_rate still
    // holds the 15 fps preset.
    EXPECT_EQ(VideoEncoderSettings::targetBitrate(s, 1920, 1080), 8294400);
    s.fps = -1.0f;
    s.frame_rate = FrameRate::f_r_30;
    s.bitrate_per_pixel_cap = Option<float>::some(3.0f);
    // The cap is in Mbit/s: 3.0 becomes 3000000, which is below the uncapped 4147200.
    EXPECT_EQ(VideoEncoderSettings::targetBitrate(s, 1920, 1080), 3000000);
    EXPECT_DOUBLE_EQ(VideoEncoderSettings::targetBitrateMbps(s, 1920, 1080), 3.0);
    s.bitrate_per_pixel = Option<float>::some(0.001f);
    // 0.001 x 4096 pixels would be about 4 bit/s, so the lower limit takes over.
    EXPECT_EQ(VideoEncoderSettings::targetBitrate(s, 64, 64), 100000);  // the floor
}

TEST(EncoderRules, TheExtraDataTrailerAndMacroblockColumns) {
    std::vector<uint8_t> packet{1, 2, 3};
    EXPECT_EQ(append_encoder_extra_data(packet, {}, false), 0);
    std::vector<EncoderExtraDataEntry> entries(2);
    entries[0].bytes[0] = 0xAA;
    entries[1].bytes[17] = 0xBB;
    // With the flag set, nothing is appended even though there are entries, and the return value
    // is 0 as for an empty list.
    EXPECT_EQ(append_encoder_extra_data(packet, entries, true), 0);
    EXPECT_EQ(packet.size(), 3u);
    // Two entries of 18 bytes make 36, followed by a 7-byte trailer; the return value counts the
    // added bytes, not the whole packet.
    EXPECT_EQ(append_encoder_extra_data(packet, entries, false), 36 + 7);
    ASSERT_EQ(packet.size(), 3u + 43u);
    EXPECT_EQ(packet[3], 0xAA);
    // Offset 35 is the last byte of the second entry: 18 + 17.
    EXPECT_EQ(packet[3 + 35], 0xBB);
    EXPECT_EQ(std::vector<uint8_t>(packet.end() - 7, packet.end()),
              (std::vector<uint8_t>{36, 0, 0x00, 0x00, 0x00, 0x56, 0x4A}));
    // One column covers 32 pixels and a partial column is dropped: 1920 / 32 = 60, while 31 gives
    // 0. A negative width ends the process, which the death test confines to a child.
    EXPECT_EQ(macroblock_columns(1920), 60);
    EXPECT_EQ(macroblock_columns(31), 0);
    EXPECT_DEATH(macroblock_columns(-32), "Unable to cast");
}

TEST(EncoderPanels, TheBitrateIsEditedInMbpsOrPerMegapixel) {
    TestUtil::ImGuiHarness gui;
    Config::VideoEncoderSettings s = default_video_encoder_settings();
    s.bitrate = 10000000;  // 10 Mbit/s on 1920 x 1080: 4.82 Mbps/MP, above the advice
    const auto body = [&] { draw_encoder_bitrate_gui(&s, 1920, 1080); };
    gui.frame(body);
    std::string text = TestUtil::all_drawn();
    EXPECT_NE(text.find("10.000 Mbps"), std::string::npos) << text;
    EXPECT_NE(text.find("Current target bitrate is 4.82 Mbps/MP sent video"), std::string::npos) << text;
    gui.typeIntoField(ImVec2(140 + 117, TestUtil::drawn_row_y("Target Bitrate")), "2.5", body);
    EXPECT_EQ(s.bitrate, 2500000);
    gui.frame(body);
    // 2.5 Mbit/s on 2.0736 megapixels is about 1.21 Mbps/MP, so the hint is gone. The extra frame
    // is needed because the texts come from the last frame drawn.
    EXPECT_EQ(TestUtil::all_drawn().find("Current target bitrate"), std::string::npos);

    // Switching to a per-megapixel rate starts at today's rate; the active target follows it.
    // Its label is clipped in the label column: the row just above "Target Bitrate" (19 + 4 px).
    gui.click(ImVec2(140 + 9, TestUtil::drawn_row_y("Target Bitrate") - 23), body);
    ASSERT_TRUE(s.bitrate_per_pixel.hasValue());
    EXPECT_NEAR(s.bitrate_per_pixel.value, 2.5f / 2.0736f, 0.001f);
    s.bitrate_per_pixel.value = 2.0f;
    s.bitrate_per_pixel_cap = Option<float>::none();
    gui.frame(body);
    text = TestUtil::all_drawn();
    // 2.0 Mbps/MP x 2.0736 MP = 4.1472, shown rounded to 4.15.
    EXPECT_NE(text.find("Active Target Bitrate: 4.15 Mbps"), std::string::npos) << text;
    EXPECT_NE(text.find("Per MP Bitrate Cap"), std::string::npos) << text;
    // The trailing space keeps this search from matching "Active Target Bitrate:", which is on
    // screen at this point.
    EXPECT_EQ(text.find("Target Bitrate "), std::string::npos) << text;
}

TEST(EncoderPanels, FecRowsShowOnlyWhileOnAndTheAmountIsInPercent) {
    TestUtil::ImGuiHarness gui;
    Config::StreamerBandwidthControlSettings s;
    const auto body = [&] { draw_fec_gui(&s); };
    gui.frame(body);
    EXPECT_EQ(TestUtil::all_drawn().find("FEC Amount"), std::string::npos);
    gui.click(ImVec2(140 + 9, TestUtil::drawn_row_y("Use FEC")), body);
    EXPECT_TRUE(s.use_fec);
    // The FEC rows appear only in a frame drawn after the click, and the row lookups below need
    // them there.
    gui.frame(body);
    EXPECT_TRUE(TestUtil::drawn("+0.0%")) << TestUtil::all_drawn();
    gui.typeIntoField(ImVec2(140 + 117, TestUtil::drawn_row_y("FEC Amount")), "25", body);
    // The field shows percent but the setting holds a fraction, so 25 is stored as 0.25. The two
    // fields after it clamp: 70000 becomes 65535, and 2 becomes 1.0.
    EXPECT_FLOAT_EQ(s.fec_amount, 0.25f);
    gui.typeIntoField(ImVec2(140 + 117, TestUtil::drawn_row_y("Min extra packets")), "70000", body);
    EXPECT_EQ(s.fec_min_extra_packets, 65535);
    gui.typeIntoField(ImVec2(140 + 117, TestUtil::drawn_row_y("DFEC Bad Link Fade")), "2", body);
    EXPECT_FLOAT_EQ(s.dfec_bad_link_fade, 1.0f);
}

}  // namespace
}  // namespace Mirn
