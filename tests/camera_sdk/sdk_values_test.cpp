// The plain parts of the camera SDK sources: uEye result texts, the uEye parameter block and its
// conversions, the Lucid device search and pixel format names.
#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "generated_settings/panorama_video_settings.h"
#include "graphics/log_capture.h"
#include "modules/video_capture/ids_parameters.h"
#include "modules/video_capture/lucid_devices.h"
#include "services/sources/ids_error_name.h"

namespace Mirn {
namespace {

// Feeds fixed values to the small functions behind the uEye and Lucid sources and compares the
// exact results, with no engine, SDK library or camera involved. The uEye tests follow a parameter
// block through its uses: filled from stream settings, compared with an earlier block to find what
// changed, and updated by two threads at once. The conversion and lookup tests concentrate on the
// edges, such as values out of range, NaN, codes without a name and searches that find nothing.
// Some of them also count warnings, since a corrected value is expected to be reported.
TEST(IdsErrorName, NamedCodesAndNumbersForTheRest) {
    const struct {
        int32_t code;
        const char* text;
    } cases[] = {
        {-1, "No success"},        {0, "Error code 0"},          {1, "Error code 1"},
        {2, "Io request failed"},  {3, "Cant open device"},      {5, "Cant setup memory"},
        {15, "No image mem allocated"}, {17, "Cant communicate with driver"},
        {19, "Operating system not supported"}, {20, "Error code 20"}, {122, "Error code 122"},
        {-5, "Error code -5"},     {std::numeric_limits<int32_t>::min(), "Error code -2147483648"},
    };
    // Codes without a name, 0 and 1 among them, give their number with its sign. The smallest
    // int32 is in the table because it has no positive counterpart, so printing it by negating
    // first would overflow.
    for (const auto& c : cases) EXPECT_EQ(ids_error_name(c.code), c.text) << c.code;
}

TEST(IdsParameters, ChangesCountExposureAndRateFromAThousandthOn) {
    IdsParameters a;
    a.exposure = 10.0f;
    a.captureRate = 30.0;
    IdsParameters b = a;
    EXPECT_EQ(b.changesFrom(a), IdsParameterChanges{});
    // Steps of 0.0005 and 0.0009 stay below the threshold of 0.001, so neither field counts as
    // changed although the stored values differ.
    b.exposure = 10.0005f;
    b.captureRate = 30.0009;
    EXPECT_EQ(b.changesFrom(a), IdsParameterChanges{});
    b.exposure = 10.002f;
    b.captureRate = 30.001;
    IdsParameterChanges expected;
    expected.exposure = true;
    expected.captureRate = true;
    EXPECT_EQ(b.changesFrom(a), expected);

    // Moving one coordinate sets the flag for the region as a whole; there is no flag per
    // coordinate.
    IdsParameters c = a;
    c.regionY = 4;
    c.wbTemp = 6500;
    IdsParameterChanges regionAndTemp;
    regionAndTemp.region = true;
    regionAndTemp.wbTemp = true;
    EXPECT_EQ(c.changesFrom(a), regionAndTemp);
    EXPECT_EQ(IdsParameters{}.changesFrom(IdsParameters{}), IdsParameterChanges{});
}

// Each thread raises its own field of the shared block. If an update wrote back a block read
// before the other thread's last write, that thread's step would be undone and its total would end
// below kRounds.
TEST(IdsParameters, OptimisticUpdatesOfTwoThreadsLoseNothing) {
    IdsParameterBlock block;
    constexpr int kRounds = 20000;
    std::thread gains([&] {
        for (int i = 0; i < kRounds; ++i) block.update([](IdsParameters& p) { p.gain += 1; });
    });
    std::thread references([&] {
        for (int i = 0; i < kRounds; ++i) block.update([](IdsParameters& p) { p.brightnessReference += 1; });
    });
    gains.join();
    references.join();
    // Read only after both joins, when no update can still be under way.
    const IdsParameters p = block.load();
    EXPECT_EQ(p.gain, kRounds);
    EXPECT_EQ(p.brightnessReference, kRounds);
}

TEST(IdsParameters, ConversionsClampInsteadOfEndingTheProgram) {
    TestUtil::CountingLogCapture log;
    // Gamma is passed on in hundredths, so 2.2 becomes 220. Products outside int32 stop at its
    // limits, and NaN, which has no nearest value, becomes 100, that is gamma 1.0.
    EXPECT_EQ(ids_gamma_value(2.2f), 220);
    EXPECT_EQ(ids_gamma_value(1e30f), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(ids_gamma_value(-1e30f), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(ids_gamma_value(std::numeric_limits<float>::quiet_NaN()), 100);
    // One warning for each of the three corrected values and none for 2.2.
    EXPECT_EQ(log.count("[WARN]"), 3);

    EXPECT_EQ(ids_trigger_timeout(30.0f), 20u);
    // A rate of zero or below gives 0 instead of a division by zero or a negative result, and a
    // tiny positive rate stops at the largest uint32.
    EXPECT_EQ(ids_trigger_timeout(0.0f), 0u);
    EXPECT_EQ(ids_trigger_timeout(-3.0f), 0u);
    EXPECT_EQ(ids_trigger_timeout(1e-30f), std::numeric_limits<uint32_t>::max());

    EXPECT_EQ(ids_trigger_mode(1).flashMode, 0x8000u);
    EXPECT_EQ(ids_trigger_mode(2).triggerMode, 0x1002);
    EXPECT_STREQ(ids_trigger_mode(7).name, "Normal");  // outside 0..2: Normal
    EXPECT_STREQ(ids_trigger_mode(-1).name, "Normal");
}

TEST(IdsParameters, TemperatureWord) {
    EXPECT_FLOAT_EQ(ids_temperature(0x0000), 0.0f);
    // The low four bits are sixteenths of a degree and the whole degrees start at bit 4, so this
    // is 45 + 8/16 = 45.5.
    EXPECT_FLOAT_EQ(ids_temperature((45 << 4) | 8), 45.5f);
    // Negative whole degrees, the sixteenths still add.
    EXPECT_FLOAT_EQ(ids_temperature(0x8000 | (5 << 4) | 4), -4.75f);
}

TEST(IdsParameters, BlockFromSettings) {
    Config::PanoramaVideoStream stream;
    auto& video = stream.typeData.video;
    video.width = 1280;
    video.height = 1024;
    video.image_transfer.gamma = 1.8f;
    auto& s = video.capture.implData.ids();
    s.offset_x = 16;
    s.offset_y = 8;
    // Only the width of the region is set. Its height keeps the default, which makes the check of
    // regionHeight below exercise the fallback to the image's 1024.
    s.aoi_width = 640;
    s.capture_rate = 25.0f;
    s.trigger_mode = 1;
    TestUtil::CountingLogCapture log;
    IdsParameters p = ids_parameters_from_settings(stream);
    // The settings did not touch exposure, gain, reference or white balance, so these lines pin
    // the defaults a new stream starts with.
    EXPECT_TRUE(p.autoExposure);
    EXPECT_TRUE(p.autoGain);
    EXPECT_FLOAT_EQ(p.exposure, 10.0f);
    EXPECT_EQ(p.gain, 1);
    EXPECT_EQ(p.brightnessReference, 128);
    EXPECT_EQ(p.gamma, 180);
    EXPECT_EQ(p.wbTemp, 5500);
    EXPECT_DOUBLE_EQ(p.captureRate, 25.0);
    EXPECT_EQ(p.triggerMode, 1);
    EXPECT_EQ(p.regionWidth, 640);
    EXPECT_EQ(p.regionHeight, 1024);  // below 1: the image's
    EXPECT_EQ(p.regionX, 16);
    EXPECT_EQ(p.regionY, 8);
    EXPECT_EQ(log.count("[WARN]"), 0);

    // One value past row 6 and one below row 0. Each goes back to mode 0 and logs its own warning,
    // hence the count of 2 after the loop.
    for (int32_t bad : {7, -1}) {
        s.wb_mode = bad;
        p = ids_parameters_from_settings(stream);
        EXPECT_EQ(p.wbMode, 0);
    }
    EXPECT_EQ(log.count("White balance mode out of range reseting to 0"), 2);
}

TEST(IdsParameters, WhiteBalanceRows) {
    EXPECT_TRUE(ids_white_balance_mode(0).cameraAuto);
    EXPECT_EQ(ids_white_balance_mode(1).autoType, 1);
    EXPECT_EQ(ids_white_balance_mode(6).colorModel, 0x10u);
    EXPECT_TRUE(ids_white_balance_mode(2).usesTemperature);
    EXPECT_FALSE(ids_white_balance_mode(0).usesTemperature);
    int e5 = 0;
    // Adds 1 for each entry with this code. A lookup by code alone would therefore find only one
    // of the two names.
    for (const IdsStatusCounter& c : kIdsStatusCounters) e5 += c.code == 0xE5;
    EXPECT_EQ(e5, 2);  // one counter, two names
}

TEST(LucidDevices, FindBySerialAndIp) {
    const std::vector<LucidDeviceInfo> devices = {
        {"111", "PHX050S", "10.0.0.5", 0, 0, 0, 0},
        {"222", "TRI032S", "10.0.0.6", 0, 0, 0, 0},
    };
    const struct {
        const char* serial;
        const char* ip;
        int32_t index;
        const char* message;
    } cases[] = {
        {"222", "", 1, "before"},  // the first device is no near miss: no IP was asked for
        {"", "10.0.0.6", 1, "before"},
        {"222", "10.0.0.6", 1, "before"},
        {"111", "10.0.0.6", -1, "Found Lucid Camera IP but has a different serial."},  // the last word wins
        {"111", "10.0.0.9", -1, "Found Lucid Camera serial but has a different IP."},
        {"333", "10.0.0.9", -1, "No camera was found with IP:10.0.0.9 and Serial: 333"},
        {"", "", -1, "Lucid camera IP and serial setting is empty"},
    };
    for (const auto& c : cases) {
        // A known text goes in, so the rows that find a device also prove that success leaves the
        // message untouched.
        std::string message = "before";
        EXPECT_EQ(lucid_find_device(devices, c.serial, c.ip, message), c.index) << c.serial << " " << c.ip;
        EXPECT_EQ(message, c.message) << c.serial << " " << c.ip;
    }
    std::string message;
    // With no devices there can be no near miss. The message still names both criteria and leaves
    // the unset IP blank.
    EXPECT_EQ(lucid_find_device({}, "1", "", message), -1);
    EXPECT_EQ(message, "No camera was found with IP: and Serial: 1");
}

TEST(LucidDevices, PixelFormatNames) {
    EXPECT_STREQ(lucid_pixel_format_name(VideoCaptureFormat::mono8), "Mono8");
    EXPECT_STREQ(lucid_pixel_format_name(VideoCaptureFormat::rgb), "RGB8");
    EXPECT_STREQ(lucid_pixel_format_name(VideoCaptureFormat::bgr), "BGR8");
    EXPECT_STREQ(lucid_pixel_format_name(VideoCaptureFormat::uyvy), "YCbCr422_8_CbYCrY");
    EXPECT_STREQ(lucid_pixel_format_name(VideoCaptureFormat::uyyvyy), "YCbCr411_8_CbYYCrYY");
    EXPECT_STREQ(lucid_pixel_format_name(VideoCaptureFormat::raw), "BayerRG8");
    // yuyv has no name of its own here and falls back to the one used for raw.
    EXPECT_STREQ(lucid_pixel_format_name(VideoCaptureFormat::yuyv), "BayerRG8");
}

}  // namespace
}  // namespace Mirn
