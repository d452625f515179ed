// The local-capture source over fake devices: the capability lists, the format it applies, the
// samples it copies into the transfer (orientation and plane order fixed), and its rebuilds on
// settings changes, frame-rate edits and device loss, with and without "Retry".

#include <gtest/gtest.h>

#include "dshow_source_fixture.h"
#include "graphics/log_capture.h"
#include "modules/video_capture/frame_cache_manager.h"

namespace Mirn {
namespace {

using Platform::CaptureDeviceCapability;
using TestUtil::DshowPlayer;
using TestUtil::fake_capability;
using TestUtil::fourcc_subtype;
using TestUtil::run_until;

using TestUtil::kYv12;
using TestUtil::kNv12;
using TestUtil::kYuy2;
using TestUtil::kUyvy;
using TestUtil::kH264;
using TestUtil::kMjpg;
// RGB24 has a GUID of its own instead of one built from a four-character code, so the table of
// codes below cannot hold it and it is checked on its own.
const Platform::Guid kRgb24 = Platform::rgb24_subtype_guid();

// Adds nothing to the shared fixture, which supplies engine_ and backend_; deriving from it only
// gives these tests a suite name of their own.
class DshowSource : public TestUtil::DshowSourceTest {};

// Coded subtypes count as supported although they have no raw format, and I420 is refused even
// though YV12 differs from it only in the order of the chroma planes.
TEST(DshowSubtypes, HandlingOfEachSubtype) {
    // The format is invalid both for coded and for unsupported subtypes, so it cannot tell the two
    // apart; a caller needs the supported and coded answers as well.
    struct Case {
        const char* code;
        bool supported;
        bool coded;
        VideoCaptureFormat format;
    } cases[] = {
        {"YV12", true, false, VideoCaptureFormat::yuv},   {"NV12", true, false, VideoCaptureFormat::nv12},
        {"YUY2", true, false, VideoCaptureFormat::yuyv},  {"YUYV", true, false, VideoCaptureFormat::yuyv},
        {"UYVY", true, false, VideoCaptureFormat::uyvy},  {"HDYC", true, false, VideoCaptureFormat::uyvy},
        {"H264", true, true, VideoCaptureFormat::invalid}, {"MJPG", true, true, VideoCaptureFormat::invalid},
        {"I420", false, false, VideoCaptureFormat::invalid}, {"Y210", false, false, VideoCaptureFormat::invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const Platform::Guid g = fourcc_subtype(c.code);
        EXPECT_EQ(dshow_subtype_is_supported(g), c.supported);
        EXPECT_EQ(dshow_subtype_is_coded(g), c.coded);
        EXPECT_EQ(dshow_subtype_format(g), c.format);
    }
    EXPECT_EQ(dshow_subtype_format(kRgb24), VideoCaptureFormat::bgr);
    // A coded subtype is identified by its decoder codec, as the raw format says nothing about it.
    EXPECT_EQ(dshow_subtype_codec(kH264), Config::NvdecCodec::h264);
    EXPECT_EQ(dshow_subtype_codec(kMjpg), Config::NvdecCodec::m_j_p_e_g);
}

// The record keeps each part of a GUID in an integer wider than the part itself, so it can hold
// values that no GUID has. Converting such a record must not cut them down to something that looks
// valid.
TEST(DshowSubtypes, StoredGuidRoundTripsAndOutOfRangePartsAreUnsupported) {
    Config::VideoCaptureFormatSubtypeGuid stored;
    EXPECT_EQ(dshow_subtype_guid(stored), kYv12);  // the record's default
    dshow_store_subtype(kRgb24, stored);
    // Checks the parts one by one before the round trip, because a store and a load that mixed up
    // the same two parts would still agree with each other.
    EXPECT_EQ(stored.data1, 0xe436eb7d);
    EXPECT_EQ(stored.data2, 0x524f);
    EXPECT_EQ(stored.data47, 0x70);
    EXPECT_EQ(dshow_subtype_guid(stored), kRgb24);
    // The record's default is YV12, which is supported, so each pass spoils just one part of a
    // good GUID. Cutting 0x10000 to 16 bits would give 0, which is what the second part of a
    // four-character-code GUID holds, and the bad record would pass as YV12.
    for (int part = 0; part < 3; ++part) {
        SCOPED_TRACE(part);
        Config::VideoCaptureFormatSubtypeGuid bad;
        if (part == 0) bad.data1 = int64_t{1} << 32;
        if (part == 1) bad.data2 = 0x10000;
        if (part == 2) bad.data45 = 256;
        EXPECT_FALSE(dshow_subtype_is_supported(dshow_subtype_guid(bad)));
    }
}

// Intervals are in units of 100 ns, so the rate is 10,000,000 divided by the interval: 400000
// gives 25 fps and 1000000 gives 10 fps.
TEST(DshowSubtypes, RatesFromIntervalsAndTheFastestRange) {
    EXPECT_FLOAT_EQ(dshow_interval_fps(400000), 25.0f);
    EXPECT_FLOAT_EQ(dshow_interval_fps(1000000), 10.0f);
    // An interval of 0 stands for no known rate and yields 0 instead of being divided by.
    EXPECT_EQ(dshow_interval_fps(0), 0.0f);
    // The values are the shortest and longest interval, then the lowest, highest and default rate.
    // The two pairs run in opposite directions: the shortest interval, 400000, belongs to the
    // highest rate, 25 fps.
    const DshowFrameRateRange range{400000, 1000000, 10.0f, 25.0f, 25.0f};
    // 20 fps lies inside the range, so the interval is simply 10,000,000 / 20 = 500000.
    EXPECT_EQ(dshow_avg_time_per_frame(20.0f, range), 500000);
    EXPECT_EQ(dshow_avg_time_per_frame(100.0f, range), 400000);  // clamped to 25 fps
    EXPECT_EQ(dshow_avg_time_per_frame(1.0f, range), 1000000);   // clamped to 10 fps
    const DshowFrameRateRange none{0, 0, 0.0f, 0.0f, 0.0f};
    EXPECT_EQ(dshow_avg_time_per_frame(30.0f, none), 0);  // no rate: the device's own

    Config::PanoramaVideoStreamCaptureVideoDshow settings;
    // The choice rests on the last value, the default rate, as the lowest and highest rates are
    // all 0 here. The intervals 1 to 8 are mere markers that show which entry was taken.
    dshow_select_fastest_rate(settings, {{1, 2, 0, 0, 15.0f}, {3, 4, 0, 0, 30.0f}, {5, 6, 0, 0, 30.0f}, {7, 8, 0, 0, 5.0f}});
    EXPECT_EQ(settings.capture_rate, 30.0f);
    EXPECT_EQ(settings.min_interval, 3);  // the first of the two fastest
    EXPECT_EQ(settings.max_interval, 4);
    // The settings still hold 30 fps with 3 and 4 from the call before. A list without a usable
    // rate must clear all three, and the entry's own intervals 1 and 2 are not taken over either.
    dshow_select_fastest_rate(settings, {{1, 2, 0, 0, 0.0f}});
    EXPECT_EQ(settings.capture_rate, 0.0f);
    EXPECT_EQ(settings.min_interval, 0);
    EXPECT_EQ(settings.max_interval, 0);
}

TEST_F(DshowSource, ConstructionMakesTheTransferOfTheStoredFormatAndBuildsNothingYet) {
    backend_.plug("Cam", "/dev/video0");
    DshowPlayer player(&engine_, TestUtil::dshow_stream("Cam", "/dev/video0"));
    EXPECT_STREQ(player.capture->name(), "DirectShow");
    // The transfer exists as soon as the source does, before the device is opened, so whoever asks
    // for it early gets a valid one with the stored format.
    ASSERT_EQ(player.transfers.size(), 1u);
    EXPECT_EQ(player.transfers[0]->format(), VideoCaptureFormat::yuv);
    EXPECT_EQ(player.transfers[0]->width(), 1920);  // no size stored yet
    EXPECT_EQ(player.transfers[0]->height(), 1080);
    EXPECT_EQ(player.capture->imageTransfer(player.stream), player.transfers[0]);
    player.update();
    EXPECT_EQ(player.graph(), nullptr);  // the first build waits a second
    EXPECT_TRUE(backend_.opened().empty());

    // A coded format gets no raw transfer at construction, so imageTransfer returns null here and
    // its callers must be ready for that.
    auto coded = TestUtil::dshow_stream("Cam", "/dev/video0");
    dshow_store_subtype(kH264, coded.typeData.video.capture.implData.dshow().pixel_format);
    DshowPlayer codedPlayer(&engine_, coded);
    EXPECT_TRUE(codedPlayer.transfers.empty());
    EXPECT_EQ(codedPlayer.capture->imageTransfer(codedPlayer.stream), nullptr);
}

TEST_F(DshowSource, TheFirstBuildComesASecondAfterConstruction) {
    backend_.plug("Cam", "/dev/video0");
    DshowPlayer player(&engine_, TestUtil::dshow_stream("Cam", "/dev/video0"));
    const double start = time_now_s();
    ASSERT_TRUE(run_until(player, [&] { return player.graph() != nullptr; }, 3.0));
    // The clock is read after the player was made, so the measured wait can fall a little short of
    // the full second; hence 0.9 and not 1.0.
    EXPECT_GE(time_now_s() - start, 0.9);
    EXPECT_EQ(backend_.opened().size(), 1u);
}

TEST_F(DshowSource, CapabilitiesAreListedSortedWithoutRepeatsOrUnsupportedSubtypes) {
    auto cam = backend_.plug("Cam", "/dev/video0");
    // The order is deliberately not sorted by size, and the 1280 x 720 entries are spread out, so
    // the source has to gather them under one resolution by itself.
    cam->capabilities = {
        fake_capability(1280, 720, kYuy2, 333333, 333333, 333333),
        fake_capability(1280, 720, kMjpg, 333333, 666666, 333333),
        fake_capability(640, 480, kYuy2, 333333, 333333, 333333),
        fake_capability(1280, 720, kYuy2, 333333, 333333, 333333),  // the same range again
        fake_capability(1280, 720, kYuy2, 666666, 666666, 666666),
        fake_capability(1920, 1080, fourcc_subtype("I420"), 333333, 333333, 333333),  // unsupported
        fake_capability(640, 360, kNv12, 400000, 400000, 400000),
    };
    // This one is filled in by hand because its format block differs from what the other entries
    // use. The interval is set on purpose, to prove further down that it is not read.
    CaptureDeviceCapability uvc;
    uvc.width = 1920;
    uvc.height = 1080;
    uvc.subtype = kH264;
    uvc.block = Platform::CaptureFormatBlock::uvcH264;
    uvc.minInterval = 333333;  // ignored: this block carries no rates
    cam->capabilities.push_back(uvc);

    DshowPlayer player(&engine_, TestUtil::dshow_stream("Cam", "/dev/video0"));
    player.rebuildNow();
    ASSERT_NE(player.graph(), nullptr);
    EXPECT_FALSE(player.running());  // nothing matches the stored 0 x 0 YV12
    EXPECT_EQ(cam->starts(), 0);
    // The list is filled although no capability matched and nothing was started, so the formats
    // can still be offered for a choice.
    const auto& list = player.graph()->resolutions;
    ASSERT_EQ(list.size(), 4u);
    // Sorted by width and then by height: 640 x 360 comes before 640 x 480 although the device
    // named it last but one.
    EXPECT_EQ(std::make_pair(list[0].width, list[0].height), std::make_pair(640, 360));
    EXPECT_EQ(std::make_pair(list[1].width, list[1].height), std::make_pair(640, 480));
    EXPECT_EQ(std::make_pair(list[2].width, list[2].height), std::make_pair(1280, 720));
    EXPECT_EQ(std::make_pair(list[3].width, list[3].height), std::make_pair(1920, 1080));
    const DshowResolution& hd = list[2];
    ASSERT_EQ(hd.formats.size(), 2u);  // device order: YUY2, then MJPG
    EXPECT_EQ(hd.formats[0].subtype, kYuy2);
    // The device lists YUY2 at this size three times, twice with the same interval. The repeat is
    // dropped, which leaves 333333 and 666666 in device order.
    ASSERT_EQ(hd.formats[0].rates.size(), 2u);
    EXPECT_EQ(hd.formats[0].rates[0].minInterval, 333333);
    EXPECT_EQ(hd.formats[0].rates[1].minInterval, 666666);
    EXPECT_EQ(hd.formats[1].subtype, kMjpg);
    const DshowFrameRateRange& mjpg = hd.formats[1].rates.at(0);
    // The lowest rate comes from the longest interval: 10,000,000 / 666666 is just over 15, and
    // 10,000,000 / 333333 just over 30. Neither is exact, so they are compared with a tolerance.
    EXPECT_NEAR(mjpg.minFps, 15.0f, 1e-3f);
    EXPECT_NEAR(mjpg.maxFps, 30.0f, 1e-3f);
    EXPECT_NEAR(mjpg.defaultFps, 30.0f, 1e-3f);
    ASSERT_EQ(list[3].formats.size(), 1u);  // I420 is not offered
    EXPECT_EQ(list[3].formats[0].subtype, kH264);
    const DshowFrameRateRange& h264 = list[3].formats[0].rates.at(0);
    // The capability was given 333333, yet both the interval and the rate read 0, which stands for
    // a range without rates.
    EXPECT_EQ(h264.minInterval, 0);
    EXPECT_EQ(h264.maxFps, 0.0f);
}

TEST_F(DshowSource, TheMatchingCapabilityIsAppliedWithTheClampedRateAndTheGraphRuns) {
    auto cam = backend_.plug("Cam", "/dev/video0");
    // The first entry has the right size and subtype but a longest interval of 400000, where
    // 1000000 is stored. Both intervals have to match, so the choice falls on index 1.
    cam->capabilities = {
        fake_capability(640, 480, kYuy2, 400000, 400000, 400000),
        fake_capability(640, 480, kYuy2, 400000, 1000000, 400000),
        fake_capability(640, 480, kYuy2, 400000, 1000000, 400000),  // would match too: only the first applies
    };
    // The stored rate is limited to the range of 10 to 25 fps before it becomes an interval: 20
    // fps gives 500000, 100 fps is held at 400000 and 0.5 fps at 1000000.
    struct Case {
        float rate;
        int64_t expected;
        Config::DShowMode mode;
    } cases[] = {{20.0f, 500000, Config::DShowMode::capture},
                 {100.0f, 400000, Config::DShowMode::preview},
                 {0.5f, 1000000, Config::DShowMode::capture}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        auto stream = TestUtil::dshow_stream("Cam", "/dev/video0");
        stream.typeData.video.width = 640;
        stream.typeData.video.height = 480;
        auto& dshow = stream.typeData.video.capture.implData.dshow();
        dshow_store_subtype(kYuy2, dshow.pixel_format);
        dshow.min_interval = 400000;
        dshow.max_interval = 1000000;
        dshow.capture_rate = c.rate;
        dshow.mode = c.mode;
        // The fake device outlives each player, so its records are emptied before the next one;
        // otherwise the counts below would include earlier passes.
        cam->formatsSet.clear();
        cam->startedPreview.clear();
        DshowPlayer player(&engine_, stream);
        player.rebuildNow();
        EXPECT_TRUE(player.running());
        // Each pair holds the index of the capability applied and the interval set with it.
        // Comparing the whole list also proves that the equal entry at index 2 was not applied
        // after index 1.
        EXPECT_EQ(cam->formats(), (std::vector<std::pair<int32_t, int64_t>>{{1, c.expected}}));
        // Fatal on failure, because the next line reads the first element.
        ASSERT_EQ(cam->starts(), 1);
        EXPECT_EQ(cam->startedPreview[0], c.mode == Config::DShowMode::preview);
        // The last transfer is the one in use; the one made at construction need not be, since a
        // rebuild can replace it.
        EXPECT_EQ(player.transfers.back()->format(), VideoCaptureFormat::yuyv);
        EXPECT_EQ(player.transfers.back()->width(), 640);
        EXPECT_GE(player.transferChanges, 1);
    }
}

TEST_F(DshowSource, AFormatTheDeviceRefusesIsReportedAndTheGraphStillStarts) {
    TestUtil::CountingLogCapture log;
    auto cam = backend_.plug("Cam", "/dev/video0");
    cam->capabilities = {fake_capability(320, 240, kNv12, 400000, 400000, 400000)};
    cam->failSetFormat = true;
    auto stream = TestUtil::dshow_stream("Cam", "/dev/video0");
    stream.typeData.video.width = 320;
    stream.typeData.video.height = 240;
    // Size, subtype and both intervals must equal the capability, or the source would never try to
    // set the format and the refusal under test would not occur.
    stream.typeData.video.capture.implData.dshow().min_interval = 400000;
    stream.typeData.video.capture.implData.dshow().max_interval = 400000;
    dshow_store_subtype(kNv12, stream.typeData.video.capture.implData.dshow().pixel_format);
    DshowPlayer player(&engine_, stream);
    player.rebuildNow();
    EXPECT_EQ(log.countErrors("Failed to set stream caps"), 1) << log.all();
    EXPECT_TRUE(player.running());
}

// A source running one raw format at w x h on a device that takes it.
struct RawCase {
    const char* what;
    Platform::Guid subtype;
    int32_t width, height;
};

// Tests that push samples through a running graph. start() must come first in each of them, as it
// is what sets cam_, the device whose deliver() feeds the source.
class DshowSamples : public TestUtil::DshowSourceTest {
protected:
    // Plugs a device with a single capability and stores the same size, subtype and intervals in
    // the stream, so that the match is certain. The build is forced instead of waiting a second
    // for it. A second call replaces cam_, so the earlier player and device have to be gone by
    // then.
    std::unique_ptr<DshowPlayer> start(const Platform::Guid& subtype, int32_t w, int32_t h, bool bottomUp = true) {
        cam_ = backend_.plug("Cam", "/dev/video0");
        cam_->capabilities = {fake_capability(w, h, subtype, 400000, 400000, 400000)};
        cam_->rgbBottomUp = bottomUp;
        auto stream = TestUtil::dshow_stream("Cam", "/dev/video0");
        stream.typeData.video.width = w;
        stream.typeData.video.height = h;
        auto& dshow = stream.typeData.video.capture.implData.dshow();
        dshow_store_subtype(subtype, dshow.pixel_format);
        // A fixed rate: both ends of the range are 400000, which is 25 fps.
        dshow.min_interval = dshow.max_interval = 400000;
        dshow.capture_rate = 25.0f;
        auto player = std::make_unique<DshowPlayer>(&engine_, stream);
        player->rebuildNow();
        // Not an ASSERT, which gtest allows only in functions that return void.
        EXPECT_TRUE(player->running());
        return player;
    }
    std::shared_ptr<TestUtil::FakeDeviceState> cam_;
};

// Bytes that count upwards give each position a value of its own, so a shifted or swapped copy
// shows. They wrap after 256; the samples here have at most 48 bytes, so none repeats.
std::vector<uint8_t> counting(size_t n, uint8_t first = 0) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

// The range from `from` to `from + count` must lie within the bytes; nothing checks it.
std::vector<uint8_t> slice(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
    return {bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

// A row is 4 pixels of 3 bytes, 12 in all, which is already a multiple of four, so the rows need
// no padding and the sample is exactly 36 bytes.
TEST_F(DshowSamples, Rgb24ArrivesTopDownAlthoughTheDeviceDeliversItBottomUp) {
    auto player = start(kRgb24, 4, 3);
    // Rows in memory: bottom row first. Row r (top = 0) is filled with 10 * (r + 1).
    std::vector<uint8_t> sample;
    // Memory row 0 is the picture's bottom row, topRow 2, and is filled with 30; the last one is
    // the top row with 10. After the flip the picture must read 10, 20, 30.
    for (int memoryRow = 0; memoryRow < 3; ++memoryRow) {
        const int topRow = 2 - memoryRow;
        sample.insert(sample.end(), 12, static_cast<uint8_t>(10 * (topRow + 1)));
    }
    const int64_t before = static_cast<int64_t>(time_now_ns());
    ASSERT_TRUE(cam_->deliver(sample));
    // Read straight after deliver() returned, with no update in between, so the copy and the
    // submission have to happen within that call.
    const auto frames = player->log->frames();
    ASSERT_EQ(frames.size(), 1u);
    std::vector<uint8_t> expected;
    for (int r = 0; r < 3; ++r) expected.insert(expected.end(), 12, static_cast<uint8_t>(10 * (r + 1)));
    EXPECT_EQ(frames[0].planes[0], expected);
    EXPECT_EQ(frames[0].format, VideoCaptureFormat::bgr);
    EXPECT_GE(frames[0].timestamp, before);  // stamped on arrival
    EXPECT_LE(frames[0].timestamp, static_cast<int64_t>(time_now_ns()));
}

TEST_F(DshowSamples, Rgb24FromADeviceWithTopDownRowsIsCopiedAsItIs) {
    auto player = start(kRgb24, 4, 2, false);
    // 4 x 2 pixels of 3 bytes make 24, all different, so a flip of the two rows would be noticed.
    const std::vector<uint8_t> sample = counting(24);
    ASSERT_TRUE(cam_->deliver(sample));
    ASSERT_EQ(player->log->frameCount(), 1u);
    EXPECT_EQ(player->log->frames()[0].planes[0], sample);
}

TEST_F(DshowSamples, Yv12ReachesTheTransferWithUAsPlane1AndVAsPlane2) {
    auto player = start(kYv12, 8, 4);
    // Y (32 bytes), then V (8), then U (8), as YV12 stores them.
    std::vector<uint8_t> sample = counting(32, 0);
    // Each chroma plane is 4 x 2, a quarter of the 32 luma bytes. One constant value per plane is
    // enough to show whether the two were exchanged.
    const std::vector<uint8_t> v(8, 200), u(8, 100);
    sample.insert(sample.end(), v.begin(), v.end());
    sample.insert(sample.end(), u.begin(), u.end());
    ASSERT_TRUE(cam_->deliver(sample));
    const auto frames = player->log->frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].planes[0], counting(32, 0));
    // The sample holds V first, but the transfer expects U as plane 1, so the source has to
    // exchange them while copying.
    EXPECT_EQ(frames[0].planes[1], u);
    EXPECT_EQ(frames[0].planes[2], v);
}

TEST_F(DshowSamples, PackedAndSemiPlanarFormatsAreCopiedAsTheyCome) {
    const RawCase cases[] = {
        {"NV12", kNv12, 8, 4},
        {"YUY2", kYuy2, 6, 3},
        {"UYVY", kUyvy, 4, 2},
    };
    for (const RawCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto player = start(c.subtype, c.width, c.height);
        // NV12 takes 12 bits per pixel and the packed formats 16: 8 x 4 gives 48 bytes, 6 x 3
        // gives 36 and 4 x 2 gives 16. The odd height of 3 suits YUY2, which shares chroma only
        // between neighbours in a row.
        const size_t bytes = c.subtype == kNv12 ? static_cast<size_t>(c.width * c.height * 3 / 2)
                                                : static_cast<size_t>(c.width * c.height * 2);
        const std::vector<uint8_t> sample = counting(bytes, 7);
        ASSERT_TRUE(cam_->deliver(sample));
        const auto frames = player->log->frames();
        ASSERT_EQ(frames.size(), 1u);
        // NV12 has one luma byte per pixel, 32 here, followed by half as many of interleaved
        // chroma, so plane 1 is bytes 32 to 47.
        const size_t luma = static_cast<size_t>(c.width * c.height);
        if (c.subtype == kNv12) {
            EXPECT_EQ(frames[0].planes[0], slice(sample, 0, luma));
            EXPECT_EQ(frames[0].planes[1], slice(sample, luma, luma / 2));
        } else {
            EXPECT_EQ(frames[0].planes[0], sample);
        }
        // The player goes first, while its device is still there, and then the device, because the
        // next pass plugs another one in at the same path.
        player.reset();
        backend_.unplug("/dev/video0");
    }
}

TEST_F(DshowSamples, AShortSampleIsReportedAndTheBufferSubmittedWithItsOldPicture) {
    TestUtil::CountingLogCapture log;
    auto player = start(kYuy2, 4, 2);
    const std::vector<uint8_t> first = counting(16, 1);
    ASSERT_TRUE(cam_->deliver(first));
    // 5 bytes where 4 x 2 pixels of 2 bytes need 16. None of them may reach the buffer, since a
    // partial copy would put the values from 99 on into the second frame.
    ASSERT_TRUE(cam_->deliver(counting(5, 99)));
    EXPECT_EQ(log.countErrors("Received data smaller than expected (received 5, expected 16)"), 1) << log.all();
    const auto frames = player->log->frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].planes[0], first);
}

TEST_F(DshowSamples, WithoutAFreeBufferTheSampleIsDropped) {
    auto player = start(kYuy2, 4, 2);
    // Set after start(), on the last transfer, because the rebuild in there can replace the one
    // made at construction.
    player->transfers.back()->giveBuffers = false;
    ASSERT_TRUE(cam_->deliver(counting(16)));
    EXPECT_EQ(player->log->frameCount(), 0u);
    // A dropped sample leaves no trace in the transfer: no frame, and no submission without a
    // buffer either.
    EXPECT_EQ(player->log->emptySubmissions(), 0);
}

TEST_F(DshowSamples, EverySampleAlsoReachesTheFrameCache) {
    auto player = start(kUyvy, 4, 2);
    TestUtil::CountingRecorder recorder;
    // Attached while the graph is already running, so the source must pick up a new manager
    // without a rebuild.
    player->capture->setFrameCacheManager(std::make_shared<FrameCacheManager>(FrameCacheManager::create(&recorder)));
    ASSERT_TRUE(cam_->deliver(counting(16)));
    ASSERT_TRUE(cam_->deliver(counting(16)));
    const auto raw = recorder.rawFrames();
    ASSERT_EQ(raw.size(), 2u);
    EXPECT_EQ(raw[0].width, 4);
    EXPECT_EQ(raw[0].height, 2);
    EXPECT_EQ(raw[0].streamId, 6);
    // The recorder is declared after the player and so is destroyed before it. Detaching the
    // manager first keeps the source from reaching a recorder that is gone.
    player->capture->setFrameCacheManager(nullptr);
}

TEST_F(DshowSource, AnUnsupportedStoredFormatIsRefusedWithItsName) {
    TestUtil::CountingLogCapture log;
    auto cam = backend_.plug("Cam", "/dev/video0");
    cam->capabilities = {fake_capability(640, 480, kYuy2, 400000, 400000, 400000)};
    DshowPlayer player(&engine_, TestUtil::dshow_stream("Cam", "/dev/video0"));
    // Changed after construction, so the source begins with a supported format and meets the
    // unsupported one only in the rebuild.
    player.setSubtype(Platform::fourcc_guid(Platform::make_fourcc('I', '4', '2', '0')));
    player.rebuildNow();
    EXPECT_EQ(log.countErrors("Unsupported pixel format (I420)"), 1) << log.all();
    ASSERT_NE(player.graph(), nullptr);
    EXPECT_TRUE(player.graph()->resolutions.empty());
    // The format is checked before the device, which is therefore never opened, and its YUY2
    // capability does not appear in the list.
    EXPECT_TRUE(backend_.opened().empty());
}

TEST_F(DshowSource, AStreamWithoutDeviceGetsAGraphThatNeverRunsAndLogsNothing) {
    TestUtil::CountingLogCapture log;
    backend_.plug("Cam", "/dev/video0");
    DshowPlayer player(&engine_, TestUtil::dshow_stream("", ""));
    // Built several times, so that a message for each attempt would show up in the count.
    for (int i = 0; i < 3; ++i) player.rebuildNow();
    ASSERT_NE(player.graph(), nullptr);
    EXPECT_FALSE(player.running());
    EXPECT_TRUE(backend_.opened().empty());
    EXPECT_EQ(log.countErrors(""), 0) << log.all();
}

TEST_F(DshowSource, RebuildsComeAtMostOncePerSecond) {
    auto cam = backend_.plug("Cam", "/dev/video0");
    DshowPlayer player(&engine_, TestUtil::dshow_stream("Cam", "/dev/video0"));
    player.rebuildNow();
    ASSERT_EQ(cam->opens, 1);
    // Each rebuild restarts this timer, so the difference between two starts is the true spacing,
    // whatever the length of the update loop's own steps.
    const double first = player.impl().rebuildTimer.startSeconds();
    // A request on every frame for 1.5 s: one more rebuild, a second after the first.
    run_until(player, [&] {
        // The predicate is used only to raise the request again; as it returns false, the loop
        // runs its full 1.5 s.
        player.impl().rebuildRequested = true;
        return false;
    }, 1.5);
    EXPECT_EQ(cam->opens, 2);
    EXPECT_GE(player.impl().rebuildTimer.startSeconds() - first, 1.0);
}

TEST_F(DshowSource, FrameRateEditsRebuildOnceAfterTheyRested) {
    auto cam = backend_.plug("Cam", "/dev/video0");
    auto stream = TestUtil::dshow_stream("Cam", "/dev/video0");
    stream.typeData.video.capture.implData.dshow().retry_until_connected = false;  // only the edits rebuild
    DshowPlayer player(&engine_, stream);
    player.rebuildNow();
    // Moves the last rebuild 5 s into the past. The limit of one per second is then out of the
    // way, and only the rest after an edit can hold the rebuild back.
    player.impl().rebuildTimer.setStartSeconds(time_now_s() - 5.0);  // a rebuild would be allowed at once
    ASSERT_EQ(cam->opens, 1);
    // Edits every 100 ms for 0.5 s, as a drag would make them.
    double lastEdit = 0.0;
    for (int i = 0; i < 5; ++i) {
        // An edit does these two things: it restarts the timer of the last change and marks a
        // change as pending.
        player.impl().changeTimer.reset();
        player.impl().changePending = true;
        lastEdit = time_now_s();
        run_until(player, [] { return false; }, 0.1);
        EXPECT_EQ(cam->opens, 1) << i;
    }
    ASSERT_TRUE(run_until(player, [&] { return cam->opens == 2; }, 2.0));
    // Taken from the timer and not from when the loop noticed. The wait counts from the last edit;
    // the first was about 0.4 s earlier, so counting from there would fall below the lower bound.
    const double rebuiltAfter = player.impl().rebuildTimer.startSeconds() - lastEdit;
    EXPECT_GE(rebuiltAfter, 0.4);
    EXPECT_LT(rebuiltAfter, 1.1);
    run_until(player, [] { return false; }, 0.6);
    EXPECT_EQ(cam->opens, 2);
}

TEST_F(DshowSource, ALostDeviceWithRetryIsWaitedForAndFoundAgainOnAnotherPort) {
    TestUtil::CountingLogCapture log;
    auto cam = backend_.plug("Studio Cam", "/dev/v4l/by-path/port-1");
    cam->capabilities = {fake_capability(320, 240, kYuy2, 400000, 400000, 400000)};
    auto stream = TestUtil::dshow_stream("Studio Cam", "/dev/v4l/by-path/port-1");
    stream.typeData.video.width = 320;
    stream.typeData.video.height = 240;
    auto& dshow = stream.typeData.video.capture.implData.dshow();
    dshow_store_subtype(kYuy2, dshow.pixel_format);
    dshow.min_interval = dshow.max_interval = 400000;
    dshow.retry_until_connected = true;
    DshowPlayer player(&engine_, stream);
    player.rebuildNow();
    ASSERT_TRUE(player.running());

    backend_.unplug("/dev/v4l/by-path/port-1");
    // The line before takes the device out of the backend's list; this one tells the device
    // already opened that it is gone. The running graph and the search at the rebuild each need
    // their own signal.
    cam->unplug();
    player.update();
    EXPECT_EQ(log.countErrors("DirectShow device disconnected"), 1) << log.all();
    // The rebuild a second later does not find it; then the source waits without messages.
    ASSERT_TRUE(run_until(player, [&] { return player.graph() != nullptr && !player.running(); }, 2.0));
    // At one rebuild per second this is time enough for another failed attempt, so a source that
    // kept trying blindly would log the error again.
    run_until(player, [] { return false; }, 1.5);
    EXPECT_EQ(log.countErrors("Failed to get dshow device: \"Studio Cam\" (/dev/v4l/by-path/port-1)"), 1) << log.all();
    EXPECT_EQ(log.countErrors(""), 2) << log.all();

    // Plugged into another port: the list's rescans show it, the source rebuilds and keeps the new path.
    auto moved = backend_.plug("Studio Cam", "/dev/v4l/by-path/port-2");
    // The same capabilities as before, since the stored size, subtype and intervals have to match
    // for the graph to run.
    moved->capabilities = cam->capabilities;
    ASSERT_TRUE(run_until(player, [&] { return player.running(); }, 3.0));
    // The stored path no longer exists, so the device can only have been recognised by its name;
    // the path follows it.
    EXPECT_EQ(player.settings().device_path, "/dev/v4l/by-path/port-2");
    EXPECT_EQ(moved->starts(), 1);
}

TEST_F(DshowSource, WithoutRetryAFailedBuildStaysStoppedUntilTheNextTrigger) {
    TestUtil::CountingLogCapture log;
    auto stream = TestUtil::dshow_stream("Cam", "/dev/video0");
    stream.typeData.video.capture.implData.dshow().retry_until_connected = false;
    DshowPlayer player(&engine_, stream);
    player.rebuildNow();  // no such device
    EXPECT_EQ(log.countErrors("Failed to get dshow device: \"Cam\" (/dev/video0)"), 1) << log.all();
    auto cam = backend_.plug("Cam", "/dev/video0");
    // Makes the list show the device at once, so that a source which followed the list would now
    // have its reason to rebuild.
    engine_.dshowDeviceList().rescan(false);
    // Longer than the one-second limit between rebuilds, so that limit is not what keeps the
    // device closed.
    run_until(player, [] { return false; }, 1.5);
    EXPECT_EQ(cam->opens, 0);
    EXPECT_FALSE(player.running());
    player.rebuildNow();  // e.g. a choice in the panel
    EXPECT_EQ(cam->opens, 1);
}

// What the source's card and panel say until its first picture: "Connecting…" until the graph
// runs and its first sample came; why it cannot open otherwise, and whether Retry brings it
// back (a device stored by name) or the panel must (a path alone, a format it does not offer).
TEST_F(DshowSource, SaysWhyItHasNoPictureUntilItsFirstSample) {
    using Kind = SourceStatus::Kind;
    auto stream = TestUtil::dshow_stream("Studio Cam", "/dev/v4l/by-path/port-1");
    stream.typeData.video.width = 2;
    stream.typeData.video.height = 2;
    auto& dshow = stream.typeData.video.capture.implData.dshow();
    dshow_store_subtype(kYuy2, dshow.pixel_format);
    dshow.min_interval = dshow.max_interval = 400000;
    dshow.retry_until_connected = true;
    DshowPlayer player(&engine_, stream);
    player.update();
    EXPECT_EQ(player.capture->sourceStatus().kind, Kind::connecting);  // before the first build
    // No device is plugged in yet, so this build has to fail.
    player.rebuildNow();
    EXPECT_EQ(player.capture->sourceStatus().kind, Kind::failed);
    EXPECT_EQ(player.capture->sourceStatus().reason,
              "Cannot open Studio Cam: no such device; tried again when it is plugged in");

    auto cam = backend_.plug("Studio Cam", "/dev/v4l/by-path/port-1");
    cam->capabilities = {fake_capability(2, 2, kYuy2, 400000, 400000, 400000)};
    // No rebuild is asked for here: with retry on, the source must notice the device and start by
    // itself.
    ASSERT_TRUE(run_until(player, [&] { return player.running(); }, 3.0));
    EXPECT_EQ(player.capture->sourceStatus().kind, Kind::connecting);
    // One full picture: 2 x 2 pixels of 2 bytes. The running graph alone did not end the
    // connecting state; this sample does.
    ASSERT_TRUE(cam->deliver(std::vector<uint8_t>(8, 0x80)));
    player.update();
    EXPECT_EQ(player.capture->sourceStatus().kind, Kind::none);

    struct Case {
        std::string name;
        int32_t width;
        bool retry;
        const char* reason;
    };
    // Retry is on in both cases and helps in neither. The first has a path that matches nothing
    // and no name to look for. The second finds the device by name alone, but it offers 2 x 2
    // where 4 x 2 is asked for.
    for (const Case& c : {Case{"", 2, true, "Cannot open /dev/v4l/by-path/port-9: no such device; not tried again: "
                                              "choose the device in its panel"},
                          Case{"Studio Cam", 4, true, "Cannot open Studio Cam: it offers no 4 x 2 YUY2 at the stored "
                                                      "rate; choose another format in its panel"}}) {
        SCOPED_TRACE(c.reason);
        // A copy keeps the subtype, intervals and retry setting of the working stream, so only the
        // name, path and width can cause the failure.
        auto other = stream;
        other.typeData.video.capture.implData.dshow().device_name = c.name;
        other.typeData.video.capture.implData.dshow().device_path = c.name.empty() ? "/dev/v4l/by-path/port-9" : "";
        other.typeData.video.width = c.width;
        DshowPlayer failing(&engine_, other);
        failing.rebuildNow();
        EXPECT_EQ(failing.capture->sourceStatus().reason, c.reason);
    }
}

}  // namespace
}  // namespace Mirn
