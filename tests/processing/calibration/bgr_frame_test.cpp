/*
 * Hand-built downloaded frames go through conversion to a BGR image and through crop masking, and
 * the results are compared byte by byte or as a list of surviving pixels. One helper fills frames
 * with a known byte pattern; another paints an image one colour, masks it and reports which pixels
 * kept that colour. The last tests read the built-in calibration presets by index, parse their
 * text into a camera rig and check that an index outside the table ends the process.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cstring>

#include "config/log_capture.h"
#include "generated_settings/camera_rig_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "mirn_resources/calibration_presets.h"
#include "processing/calibration/bgr_frame.h"

namespace {

using namespace Mirn;

// Rows are tightly packed, with no padding. Bytes step by 13 and wrap at 256, so neighbouring
// channels differ and a shift by one byte shows: the data starts 1, 14, 27, 40.
DownloadedVideoFrame frame_of(int32_t format, int32_t w, int32_t h, int32_t bpp) {
    DownloadedVideoFrame f;
    f.stream_id = 0;
    f.format = format;
    f.width = w;
    f.height = h;
    f.stride = bpp * w;
    f.data.resize(size_t(f.stride) * h);
    for (size_t i = 0; i < f.data.size(); ++i) f.data[i] = uint8_t(i * 13 + 1);
    return f;
}

TEST(BgrFrame, RgbaDropsTheFourthByteAndRgbCopies) {
    const DownloadedVideoFrame rgba = frame_of(1, 100, 3, 4);
    ASSERT_EQ(rgba.stride, 400);
    const cv::Mat a = frame_to_bgr_image(rgba);
    ASSERT_EQ(a.type(), CV_8UC3);
    ASSERT_EQ(a.cols, 100);
    ASSERT_EQ(a.rows, 3);
    ASSERT_TRUE(a.isContinuous());
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 100; ++x) {
            for (int c = 0; c < 3; ++c) {
                // Channels keep their order and only the fourth byte goes: pixel 2 of row 1 is
                // read from source offset 400 + 8 and lands at offset 6 of its image row.
                ASSERT_EQ(a.ptr<uint8_t>(y)[3 * x + c], rgba.data[size_t(y) * 400 + 4 * x + c]);
            }
        }
    }
    const DownloadedVideoFrame rgb = frame_of(3, 5, 4, 3);
    const cv::Mat b = frame_to_bgr_image(rgb);
    ASSERT_EQ(b.type(), CV_8UC3);
    // Compares all 60 bytes (5 x 4 x 3) from the start of row 0, which relies on the image rows
    // lying back to back.
    EXPECT_TRUE(std::equal(rgb.data.begin(), rgb.data.end(), b.ptr<uint8_t>(0)));
    EXPECT_NE(b.ptr<uint8_t>(0), rgb.data.data()) << "the image owns a copy";
}

TEST(BgrFrame, OtherFormatsAndShortBuffersGiveAnEmptyImage) {
    TestUtil::LogCapture log;
    EXPECT_TRUE(frame_to_bgr_image(DownloadedVideoFrame{}).empty());
    EXPECT_TRUE(log.has("Unsupported texture format", "error"));
    DownloadedVideoFrame shortBuffer = frame_of(3, 4, 4, 3);
    // A 4 x 4 frame with three bytes per pixel needs 48 bytes; 10 are left while the size fields
    // still claim the full frame.
    shortBuffer.data.resize(10);
    EXPECT_TRUE(frame_to_bgr_image(shortBuffer).empty());
}

// The kept pixels of a crop on a w x h image (grey elsewhere).
std::vector<std::pair<int, int>> kept(int w, int h, const Config::CropData& crop) {
    // The frame supplies just the size here and its data stays empty; the pixels to mask are in
    // the image, which is changed in place.
    DownloadedVideoFrame f;
    f.width = w;
    f.height = h;
    cv::Mat image(h, w, CV_8UC3, cv::Scalar(200, 100, 50));
    mask_outside_crop(f, crop, image);
    std::vector<std::pair<int, int>> out;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = image.ptr<uint8_t>(y) + 3 * x;
            if (p[0] == 200 && p[1] == 100 && p[2] == 50) out.emplace_back(x, y);
            else EXPECT_TRUE(p[0] == 0x33 && p[1] == 0x33 && p[2] == 0x33);
        }
    }
    return out;
}

TEST(BgrFrame, MaskOutsideCrop) {
    Config::CropData neutral;
    EXPECT_EQ(kept(40, 30, neutral).size(), 1200u);
    Config::CropData vignetting;
    vignetting.vignetting_compensation = 0.7f;
    EXPECT_EQ(kept(40, 30, vignetting).size(), 1200u) << "the circle reaches the corners";

    Config::CropData left;
    left.left = 0.25f;
    // 0.25 of 1000 columns removes 0 to 249, so column 250 is the first one kept and 750 remain in
    // each of the two rows.
    const auto k = kept(1000, 2, left);
    ASSERT_EQ(k.size(), 2u * 750u);
    EXPECT_EQ(k.front().first, 250);

    Config::CropData centre;
    centre.circular = 1.0f;
    // Odd sizes give the image an exact middle pixel, (499, 2), and the full circular crop shrinks
    // to that one.
    EXPECT_EQ(kept(999, 5, centre), (std::vector<std::pair<int, int>>{{499, 2}}));

    Config::CropData box;
    // The upper bound lands on row 4 and the right bound on column 4. Row 8 does not exist, so
    // four rows remain, against five columns.
    box.up = 0.5f;
    box.circular = 0.0f;
    box.right = 0.5f;
    const auto b = kept(8, 8, box);
    // Columns 0..4 and rows 4..8, bounds included, clipped to the image; the circle through the
    // rectangle's corners keeps them.
    EXPECT_EQ(b.size(), 5u * 4u);
}

TEST(CalibrationPresets, ThreeRigsWithOneCameraEach) {
    namespace p = mirn_rs::calibrations;
    ASSERT_EQ(p::preset_count(), 3);
    const char* names[3] = {"Orlaco 120", "Orlaco 180", "Orlaco 90"};
    const float theta[3] = {1.84f, 1.98f, 3.15f};
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_STREQ(p::preset_name(i), names[i]);
        EXPECT_EQ(std::strlen(p::preset_config(i)), 286u) << i;
        const auto rig = Config::CameraRigSettings::New::loadFromMemory(p::preset_config(i));
        ASSERT_TRUE(rig.hasValue()) << i;
        ASSERT_EQ(rig.value.views.size(), 1u);
        EXPECT_EQ(rig.value.views[0].no, 1);
        EXPECT_FLOAT_EQ(rig.value.views[0].max_theta, theta[i]);
        ASSERT_EQ(rig.value.views[0].k.size(), 5u);
    }
    // The exact text is pinned because the length check above would miss a changed digit in a
    // coefficient.
    EXPECT_STREQ(p::preset_config(0),
                 "config:{global_position:[0.0,0.0,0.0];global_rotation:[1.0,0.0,0.0,0.0];views:({no:1;k:[1.517306,"
                 "0.030432,-0.11934,0.17827,-0.085357];offset:[0.002902,-0.012152];position:[-0.0,-0.0,0.0];rotation:["
                 "1.0,0.0,0.0,0.0];max_theta:1.84;color_gain:[1.0,1.0,1.0];color_gain_drag_lock:false;});};");
}

TEST(CalibrationPresetsDeathTest, IndexOutsideTheTableEndsTheProcess) {
    // In this style the child process runs the test binary afresh instead of continuing from a
    // fork, which matters if other threads are running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(mirn_rs::calibrations::preset_name(3), "assertion failed");
    EXPECT_DEATH(mirn_rs::calibrations::preset_config(-1), "assertion failed");
}

}  // namespace
