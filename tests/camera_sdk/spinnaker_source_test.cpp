// The Spinnaker source against the stand-in wrapper library, loaded by the real library manager
// of a real engine: the search and automatic start on the one-second tick, frames byte for byte
// in the transfer, the settings record the wrapper receives, Bayer changes, exposure values,
// the reset on the first start, and the panel.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "camera_sdk/fake_sdk_library.h"
#include "config/log_capture.h"
#include "engine/engine.h"
#include "engine/engine_config.h"
#include "entity/entity_context.h"
#include "generated_settings/panorama_video_settings.h"
#include "gui/imgui_harness.h"
#include "modules/video_capture/capture_test_support.h"
#include "modules/video_capture/drawn_text.h"
#include "modules/video_capture/exposure_algo.h"
#include "modules/video_capture/frame_cache_manager.h"
#include "modules/video_capture/video_capture_spinnaker.h"
#include "services/sources/device_discover.h"
#include "services/sources/library_manager.h"
#include "services/sources/spinnaker_interface.h"
#include "support/test_support.h"
#include "utils/chrono.h"

namespace Mirn {
namespace {

using TestUtil::FakeSdkLibrary;
using TestUtil::LogCapture;

// Runs a VideoCaptureSpinnaker against a scripted camera and looks at both ends: what the library
// was asked to do and which frames reached the transfer. A test calls makeEngine first, because
// that also opens wrapper_, the handle through which cameras, faults and call counts are reached.
// It then adjusts stream_ and calls makeSource. The source searches and starts from its update,
// which the tests pump with updateUntil and updateFor, while a capture thread delivers frames into
// RecordingTransfers that share log_. SpinnakerPanel adds drawing and clicks to the same fixture.
constexpr int32_t kWidth = 16;
constexpr int32_t kHeight = 8;

using AddCamera = void (*)(const char*, const char*, const char*, int64_t, int32_t, int32_t);
using Calls = int32_t (*)(const char*);

// The stream set up here names camera S1 at 16 x 8, the same one addCamera registers, so a test
// only states what it wants to be different.
class SpinnakerSource : public testing::Test {
protected:
    void SetUp() override {
        TestUtil::ensure_render_thread();
        stream_.id = 3;
        stream_.uuid = Uuid::generate();
        auto& video = stream_.typeData.video;
        video.width = kWidth;
        video.height = kHeight;
        video.fps = 30.0f;
        video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::spinnaker;
        auto& s = video.capture.implData.spinnaker();
        s.uuid = "S1";
        s.pixel_format = VideoCaptureFormat::raw;
    }

    // The order matters: the source works on the engine and has a capture thread, so it ends
    // first, and the library handle goes last. Tests with several rounds call this between them,
    // so it must also work when everything is already released.
    void TearDown() override {
        source_.reset();
        engine_ = Engine();
        wrapper_.reset();
    }

    // The handle is opened from the Spinnaker folder whatever folders the engine gets, so calls
    // can be counted even in a test whose engine finds no library.
    void makeEngine(std::vector<std::string> folders) {
        EngineConfig config;
        config.services.libraryManager = config.services.deviceLists = true;
        config.cameraSdkFolders = std::move(folders);
        engine_ = Engine::New::createWith(config);
        ASSERT_TRUE(engine_);
        wrapper_ = std::make_unique<FakeSdkLibrary>(TestUtil::kFakeSpinnakerDir, "libmirn_spinnaker_wrapper.so");
    }

    // Function must be the exact pointer type of the exported function. The name is only a string,
    // so the compiler cannot notice a wrong signature.
    template <typename Function>
    Function fake(const char* name) {
        return wrapper_->call<Function>(name);
    }
    // The default link speed counts as SuperSpeed in the tests below; 480 is used for a slow link.
    void addCamera(int64_t linkSpeed = 5000) {
        fake<AddCamera>("fake_spinnaker_add_camera")("S1", "FLIR", "Blackfly S", linkSpeed, kWidth, kHeight);
    }
    // Tests compare exact totals, even in the second round of a loop, so they rely on the counts
    // starting at zero for each new engine.
    int32_t calls(const char* function) { return fake<Calls>("fake_spinnaker_calls")(function); }

    // The source receives the engine's address and callbacks that use this fixture, so both must
    // outlive it. Each transfer it asks for is counted and writes to the shared log_, which
    // therefore keeps the frames of all transfers in one list.
    void makeSource() {
        source_ = VideoCaptureSpinnaker::create(&engine_, stream_, [this] { ++reattached_; },
                                                [this](VideoCaptureFormat format, int32_t w, int32_t h) {
                                                    ++transfersMade_;
                                                    return std::make_unique<TestUtil::RecordingTransfer>(format, w,
                                                                                                         h, log_);
                                                });
        // Start of the time scale for tests that check how long the first frame took.
        created_ = time_now_s();
    }

    // Runs the render thread's updates every 5 ms until `done` or the time is up.
    bool updateUntil(const std::function<bool()>& done, double seconds) {
        const double end = time_now_s() + seconds;
        UpdateContext context;
        while (time_now_s() < end) {
            source_->update(context, stream_);
            // Checked after each update, so a condition that already holds still costs one update,
            // and one that an update brings about is seen at once.
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    void updateFor(double seconds) {
        // A condition that never holds turns the wait into a fixed time with updates running
        // throughout.
        updateUntil([] { return false; }, seconds);
    }

    Engine engine_;
    std::unique_ptr<FakeSdkLibrary> wrapper_;
    TestUtil::CountingRecorder recorder_;  // outlives the source
    // Shared with the transfers, so it stays readable after the source has replaced or destroyed
    // them.
    std::shared_ptr<TestUtil::FrameLog> log_ = std::make_shared<TestUtil::FrameLog>();
    Config::PanoramaVideoStream stream_;
    std::unique_ptr<VideoCaptureSpinnaker> source_;
    int transfersMade_ = 0;
    int reattached_ = 0;
    double created_ = 0.0;
};

TEST_F(SpinnakerSource, FindsItsCameraOnTheTickAndStreamsItsFramesByteForByte) {
    makeEngine({TestUtil::kFakeSpinnakerDir});
    addCamera();
    fake<void (*)(int64_t)>("fake_spinnaker_set_throughput")(4800);
    makeSource();
    EXPECT_EQ(calls("spinnaker_wrapper_init_library"), 1);
    // Five seconds cover the one-second wait for the first search plus the frames.
    ASSERT_TRUE(updateUntil([this] { return log_->frameCount() >= 5; }, 5.0));
    const std::vector<TestUtil::SubmittedFrame> frames = log_->frames();
    // Nothing starts before the first one-second tick.
    EXPECT_GE(frames[0].submitTime - created_, 0.95);
    EXPECT_EQ(reattached_, 1);
    auto pixel = fake<uint8_t (*)(int64_t, int32_t, int32_t)>("fake_spinnaker_pixel");
    // Frame k in the log must be the camera's frame k, so the first frames may be neither dropped
    // nor reordered.
    for (size_t k = 0; k < 5; ++k) {
        ASSERT_EQ(frames[k].width, kWidth);
        // Raw is one byte per pixel: 16 x 8 = 128 bytes, with no padding at the end of a row.
        ASSERT_EQ(frames[k].planes[0].size(), static_cast<size_t>(kWidth * kHeight));
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                ASSERT_EQ(frames[k].planes[0][y * kWidth + x], pixel(static_cast<int64_t>(k), x, y))
                    << "frame " << k << " at " << x << "," << y;
            }
        }
    }
    EXPECT_TRUE(source_->acquiring());
    EXPECT_EQ(source_->throughput(), 4800);
    // Without estimates the camera is asked for no change.
    double exposure = 0, gain = 0;
    fake<void (*)(double*, double*)>("fake_spinnaker_last_exposure_gain")(&exposure, &gain);
    EXPECT_EQ(exposure, -1.0);
    EXPECT_EQ(gain, -1.0);
    source_.reset();  // stops and joins the capture thread
    // Exact counts are possible only now that the capture thread has been joined.
    EXPECT_EQ(calls("spinnaker_wrapper_end_acquisition"), 1);
    EXPECT_EQ(calls("spinnaker_wrapper_deinit_camera"), 1);
    // The engine's manager releases the library the source initialised.
    EXPECT_TRUE(engine_.libraryManager().getSpinnakerInterface()->libraryInitialised);
}

TEST_F(SpinnakerSource, FramesAlsoReachTheRawRecorderWhenOneIsAttached) {
    makeEngine({TestUtil::kFakeSpinnakerDir});
    addCamera();
    makeSource();
    // Attached after creation but before the first tick, so the recorder is in place when the
    // first frame arrives.
    source_->setFrameCacheManager(std::make_shared<FrameCacheManager>(FrameCacheManager::create(&recorder_)));
    ASSERT_TRUE(updateUntil([this] { return recorder_.rawFrames().size() >= 3; }, 5.0));
    const auto frames = recorder_.rawFrames();
    EXPECT_EQ(frames[0].streamId, 3);
    EXPECT_EQ(frames[0].width, kWidth);
    EXPECT_EQ(frames[0].height, kHeight);
    EXPECT_FALSE(frames[0].hasMetadata);
}

// Reads the record as raw bytes, because its layout is a contract with a separately built library.
// Each setting gets a value of its own, so that two swapped fields do not go unnoticed.
TEST_F(SpinnakerSource, TheWrapperGetsTheSettingsRecordLaidOutByOffset) {
    makeEngine({TestUtil::kFakeSpinnakerDir});
    addCamera();
    auto& video = stream_.typeData.video;
    auto& s = video.capture.implData.spinnaker();
    s.center_image = false;
    s.offset_x = 12;
    s.offset_y = -5;  // from a hand-edited file: the record holds it unsigned, so 0
    s.binning_x = 2;
    s.binning_y = 3;
    s.pixel_format = VideoCaptureFormat::rgb;
    s.use_auto_frame_rate = false;
    video.fps = 59.5f;
    s.use_auto_exposure = false;
    s.exposure_time = 1234.5f;
    s.gain = 6.25f;
    s.use_auto_white_balance = false;
    s.red_balance = 1.5f;
    s.blue_balance = 0.75f;
    s.buffer_count = 7;
    s.set_auto_exposure_time_limits = true;
    s.auto_exposure_time_lower_limit = 10.0f;
    s.auto_exposure_time_upper_limit = 9000.0f;
    makeSource();
    ASSERT_TRUE(updateUntil([this] { return log_->frameCount() >= 1; }, 5.0));
    // The last field starts at offset 80 and takes four bytes, which makes 84 in all.
    uint8_t record[84] = {};
    fake<void (*)(void*)>("fake_spinnaker_last_settings")(record);
    // Copies the bytes instead of casting the pointer, since a byte array guarantees neither the
    // alignment nor the type for a direct read.
    auto u32 = [&record](size_t offset) {
        uint32_t v;
        std::memcpy(&v, record + offset, 4);
        return v;
    };
    auto f32 = [&record](size_t offset) {
        float v;
        std::memcpy(&v, record + offset, 4);
        return v;
    };
    EXPECT_EQ(u32(0), 16u);
    EXPECT_EQ(u32(4), 8u);
    // Flags take one byte, and the next four-byte field starts at a multiple of four: the flag at
    // 8 is followed by the offset at 12. The same holds for the flags at 32, 40, 52 and 72.
    EXPECT_EQ(record[8], 0);
    EXPECT_EQ(u32(12), 12u);
    EXPECT_EQ(u32(16), 0u);
    EXPECT_EQ(u32(20), 2u);
    EXPECT_EQ(u32(24), 3u);
    EXPECT_EQ(u32(28), 7u);  // rgb
    EXPECT_EQ(record[32], 0);
    // Exact comparison is fine here, because 59.5 and the other fractions in this test have exact
    // float representations and are only copied.
    EXPECT_EQ(f32(36), 59.5f);
    EXPECT_EQ(record[40], 0);
    EXPECT_EQ(f32(44), 1234.5f);
    EXPECT_EQ(f32(48), 6.25f);
    EXPECT_EQ(record[52], 0);
    EXPECT_EQ(f32(56), 1.5f);
    EXPECT_EQ(f32(60), 0.75f);
    EXPECT_EQ(u32(64), 0u);
    EXPECT_EQ(u32(68), 7u);
    EXPECT_EQ(record[72], 1);
    EXPECT_EQ(f32(76), 10.0f);
    EXPECT_EQ(f32(80), 9000.0f);
    // An RGB frame arrives whole: three bytes per pixel.
    EXPECT_EQ(log_->frames()[0].planes[0].size(), static_cast<size_t>(kWidth * kHeight * 3));
}

// Formats the wrapper has no code for give -1. yuv is one of them, and a later test uses it to
// show that such a stream does not start.
TEST_F(SpinnakerSource, PixelFormatCodesFollowTheWrappersTable) {
    const std::pair<VideoCaptureFormat, int32_t> table[] = {
        {VideoCaptureFormat::raw, 0}, {VideoCaptureFormat::mono8, 4}, {VideoCaptureFormat::raw10, 1},
        {VideoCaptureFormat::uyvy, 5}, {VideoCaptureFormat::rgb, 7}, {VideoCaptureFormat::bgr, 8},
        {VideoCaptureFormat::yuv, -1}, {VideoCaptureFormat::rgba, -1},
    };
    for (const auto& [format, code] : table) EXPECT_EQ(spinnaker_pixel_format_code(format), code);
}

TEST_F(SpinnakerSource, BayerCode2SwitchesARawStreamToType2) {
    makeEngine({TestUtil::kFakeSpinnakerDir});
    addCamera();
    fake<void (*)(int32_t)>("fake_spinnaker_set_bayer_code")(2);
    makeSource();
    ASSERT_TRUE(updateUntil([this] { return log_->frameCount() >= 1; }, 5.0));
    // The first frame can be logged before an update has applied the new pattern, so a few more
    // updates are run before the stream is checked.
    updateFor(0.05);
    // update receives the stream as a modifiable reference, and that is how the pattern gets into
    // the settings.
    EXPECT_EQ(stream_.typeData.video.image_transfer.bayer_pattern, Config::BayerPattern::type2);
    // Transfers were made at creation, at the start and once more for the new layout.
    EXPECT_EQ(transfersMade_, 3);
    // Frames keep coming through the new transfer.
    const size_t before = log_->frameCount();
    // More than before + 2 means at least three new frames, so one left over from before the
    // switch is not enough.
    EXPECT_TRUE(updateUntil([&] { return log_->frameCount() > before + 2; }, 2.0));
}

TEST_F(SpinnakerSource, BayerChangeOnANonRawStreamStaysPending) {
    makeEngine({TestUtil::kFakeSpinnakerDir});
    addCamera();
    fake<void (*)(int32_t)>("fake_spinnaker_set_bayer_code")(3);
    stream_.typeData.video.capture.implData.spinnaker().pixel_format = VideoCaptureFormat::mono8;
    makeSource();
    ASSERT_TRUE(updateUntil([this] { return log_->frameCount() >= 1; }, 5.0));
    // Taken after the start, so the comparison below sees only transfers made because of the Bayer
    // code.
    const int made = transfersMade_;
    updateFor(0.05);
    // The pattern keeps its default type1 although the camera reported code 3.
    EXPECT_EQ(stream_.typeData.video.image_transfer.bayer_pattern, Config::BayerPattern::type1);
    EXPECT_EQ(transfersMade_, made);
}

TEST_F(SpinnakerSource, ManualExposureValuesReachTheCameraInMicroseconds) {
    makeEngine({TestUtil::kFakeSpinnakerDir});
    addCamera();
    auto& algo = stream_.typeData.video.exposure_algo;
    algo.mode = Config::ExposureAlgoMode::manual;
    algo.manual_exposure_ms = 4.5f;
    algo.manual_gain = 2.0f;
    makeSource();
    // Waits for several frames, so that the values have been sent and the ones in effect have been
    // read back.
    ASSERT_TRUE(updateUntil([this] { return log_->frameCount() >= 3; }, 5.0));
    double exposure = 0, gain = 0;
    fake<void (*)(double*, double*)>("fake_spinnaker_last_exposure_gain")(&exposure, &gain);
    // The setting is in milliseconds and the library takes microseconds: 4.5 x 1000 = 4500.
    EXPECT_DOUBLE_EQ(exposure, 4500.0);
    EXPECT_DOUBLE_EQ(gain, 2.0);
    // The values the camera reports back are the ones in effect (milliseconds again).
    EXPECT_FLOAT_EQ(source_->exposureAlgo().state().exposure, 4.5f);
    EXPECT_FLOAT_EQ(source_->exposureAlgo().state().gain, 2.0f);
}

TEST_F(SpinnakerSource, AverageModeDrivesTheCameraFromDarkRawFrames) {
    makeEngine({TestUtil::kFakeSpinnakerDir});
    addCamera();
    auto& algo = stream_.typeData.video.exposure_algo;
    algo.mode = Config::ExposureAlgoMode::average;
    algo.pid_settings.pid_p = 0.5f;
    // With no integral part the result follows the current error alone and does not grow with the
    // number of frames seen.
    algo.pid_settings.pid_i = 0.0f;
    // Sets the upper bound checked below: 16 ms are 16000 microseconds.
    algo.max_exposure_ms = 16.0f;
    makeSource();
    // The stand-in's first frames are dark (values below 60 of 255): the controller opens up.
    ASSERT_TRUE(updateUntil([this] { return log_->frameCount() >= 2; }, 5.0));
    double exposure = 0, gain = 0;
    fake<void (*)(double*, double*)>("fake_spinnaker_last_exposure_gain")(&exposure, &gain);
    EXPECT_GT(exposure, 1000.0);   // microseconds: more than 1 ms
    EXPECT_LE(exposure, 16000.0);  // never above the maximum
    EXPECT_GE(gain, 0.0);
    source_.reset();
}

TEST_F(SpinnakerSource, TheFirstStartResetsTheCameraInsteadOfStreaming) {
    makeEngine({TestUtil::kFakeSpinnakerDir});
    addCamera();
    stream_.typeData.video.capture.implData.spinnaker().reset_camera_on_startup = true;
    makeSource();
    ASSERT_TRUE(updateUntil([this] { return calls("spinnaker_reset_camera") == 1; }, 3.0));
    // The first start ends with the reset, so the camera has not been opened at this point.
    EXPECT_EQ(calls("spinnaker_wrapper_init_camera"), 0);
    // The selection is dropped as well, which makes the source search again instead of opening the
    // old device.
    EXPECT_FALSE(source_->hasSelection());
    // The camera is found again on a later tick and streams; it is reset only once.
    ASSERT_TRUE(updateUntil([this] { return log_->frameCount() >= 1; }, 4.0));
    // The first tick is spent on the reset, so frames can come from the second one on, about 2 s
    // after creation; 1.9 allows for timing.
    EXPECT_GE(log_->frames()[0].submitTime - created_, 1.9);
    EXPECT_EQ(calls("spinnaker_reset_camera"), 1);
}

TEST_F(SpinnakerSource, ALostCameraRestartsOnlyWithReconnect) {
    for (bool reconnect : {false, true}) {
        SCOPED_TRACE(reconnect);
        makeEngine({TestUtil::kFakeSpinnakerDir});
        addCamera();
        // Set before the source exists, so the loss comes after exactly three frames.
        fake<void (*)(int64_t)>("fake_spinnaker_lose_camera_after")(3);
        stream_.typeData.video.capture.implData.spinnaker().auto_connect = reconnect;
        LogCapture log;
        makeSource();
        // The call to deinit_camera marks the end of the first run, after which no more frames can
        // raise the count.
        ASSERT_TRUE(updateUntil([this] { return calls("spinnaker_wrapper_deinit_camera") == 1; }, 5.0));
        EXPECT_EQ(log_->frameCount(), 3u);
        // The camera is back.
        fake<void (*)(int64_t)>("fake_spinnaker_lose_camera_after")(-1);
        // The result is ignored on purpose. Without reconnect this waits the full 1.6 s, longer
        // than one tick, so a wrong restart would have had time to happen.
        updateUntil([this] { return calls("spinnaker_wrapper_init_camera") == 2; }, 1.6);
        EXPECT_EQ(calls("spinnaker_wrapper_init_camera"), reconnect ? 2 : 1);
        // Ends the capture thread before its messages are counted.
        source_.reset();
        EXPECT_GE(log.count("Error getting frame (camera lost)", "error"), 1) << log.dump();
        // The next round needs a new engine and source, and fixture members are not rebuilt
        // between rounds of a loop.
        TearDown();
        // log_ survives TearDown, and old frames would spoil the next round's count of 3.
        log_->clear();
    }
}

TEST_F(SpinnakerSource, AFailedOpenRetriesWithReconnectAndAFailedConfigurationDoesNot) {
    struct Case {
        const char* failing;
        const char* error;
        int32_t attempts;  // init_camera calls once the next tick has passed
    };
    const Case cases[] = {
        {"spinnaker_wrapper_init_camera", "Last error from Spinnaker: spinnaker_wrapper_init_camera failed", 2},
        {"spinnaker_wrapper_configure_camera",
         "Could not configure camera with the chosen settings: spinnaker_wrapper_configure_camera failed", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        makeEngine({TestUtil::kFakeSpinnakerDir});
        addCamera();
        fake<void (*)(const char*, int32_t)>("fake_spinnaker_fail")(c.failing, 7);
        LogCapture log;
        makeSource();
        // Both failures end in deinit_camera, so this waits until the first attempt is over,
        // whichever step failed.
        ASSERT_TRUE(updateUntil([this] { return calls("spinnaker_wrapper_deinit_camera") == 1; }, 3.0));
        // Waits past the next tick, as in the test of the lost camera: either a second attempt
        // shows up or the time runs out.
        updateUntil([this] { return calls("spinnaker_wrapper_init_camera") == 2; }, 1.6);
        EXPECT_EQ(calls("spinnaker_wrapper_init_camera"), c.attempts);
        EXPECT_EQ(log_->frameCount(), 0u);
        source_.reset();
        EXPECT_GE(log.count(c.error, "error"), 1) << log.dump();
        TearDown();
    }
}

TEST_F(SpinnakerSource, AnUnsupportedPixelFormatNeverTouchesTheCamera) {
    makeEngine({TestUtil::kFakeSpinnakerDir});
    addCamera();
    stream_.typeData.video.capture.implData.spinnaker().pixel_format = VideoCaptureFormat::yuv;
    LogCapture log;
    makeSource();
    // Longer than one tick, so the automatic start has been due at least once.
    updateFor(1.3);
    source_.reset();  // the log is read once the capture thread is gone
    // Exactly one: the warning must not be repeated with every update.
    EXPECT_EQ(log.count("Selected pixel format is not supported.", "warn"), 1) << log.dump();
    EXPECT_EQ(calls("spinnaker_wrapper_init_camera"), 0);
}

TEST_F(SpinnakerSource, ASlowLinkIsReportedAndStartsAnyway) {
    makeEngine({TestUtil::kFakeSpinnakerDir});
    // 480 marks a link below SuperSpeed. It produces an error in the log but must not keep the
    // frames from coming.
    addCamera(480);
    LogCapture log;
    makeSource();
    ASSERT_TRUE(updateUntil([this] { return log_->frameCount() >= 1; }, 5.0));
    source_.reset();
    EXPECT_EQ(log.count("FLIR - Blackfly S (S1) is probably not running at SuperSpeed.", "error"), 1) << log.dump();
}

// ---- the panel ----

class SpinnakerPanel : public SpinnakerSource {
protected:
    void draw() {
        gui.frame([this] { source_->drawStreamGui(stream_); });
    }
    TestUtil::ImGuiHarness gui;
};

TEST_F(SpinnakerPanel, WithoutTheWrapperItSaysDriverNotFound) {
    makeEngine({TestUtil::kFakeSdkEmptyDir});
    // No camera is added, and the engine's search folder holds no library, so the source has no
    // functions to call.
    makeSource();
    draw();
    EXPECT_TRUE(TestUtil::drawn("Driver not found")) << TestUtil::all_drawn();
    EXPECT_FALSE(TestUtil::drawn("Try to Reconnect"));
    updateFor(1.2);  // never searches nor starts
    EXPECT_FALSE(source_->hasSelection());
    EXPECT_FALSE(source_->running());
}

TEST_F(SpinnakerPanel, AWrongSdkVersionShowsTheMessageAndNeverStarts) {
    makeEngine({TestUtil::kFakeSpinnakerDir});
    addCamera();
    // As the manager leaves the table when the installed SDK's version differs.
    SpinnakerInterface* table = engine_.libraryManager().getSpinnakerInterface();
    ASSERT_NE(table, nullptr);
    table->versionMismatch = true;
    table->versionMessage = spinnaker_version_message(std::array<uint16_t, 4>{2, 0, 0, 147}.data());
    makeSource();
    draw();
    EXPECT_TRUE(TestUtil::drawn("Wrong Spinnaker SDK version")) << TestUtil::all_drawn();
    EXPECT_TRUE(TestUtil::drawn("Found version 2.0.0.147")) << TestUtil::all_drawn();
    EXPECT_FALSE(TestUtil::drawn("Try to Reconnect"));
    updateFor(1.2);
    EXPECT_FALSE(source_->running());
    EXPECT_EQ(calls("spinnaker_wrapper_init_library"), 0);
    EXPECT_EQ(calls("spinnaker_wrapper_init_camera"), 0);
}

TEST_F(SpinnakerPanel, OffersStartOnlyWithACameraAndASize) {
    makeEngine({TestUtil::kFakeSpinnakerDir});
    addCamera();
    // The stream still has its 16 x 8 size, so the missing serial alone is what withholds the
    // Start button.
    stream_.typeData.video.capture.implData.spinnaker().uuid = "";
    makeSource();
    draw();
    EXPECT_TRUE(TestUtil::drawn("Choose a device and a resolution")) << TestUtil::all_drawn();
    EXPECT_FALSE(TestUtil::drawn("Start"));
    updateFor(1.2);  // an empty serial never starts the camera by itself
    EXPECT_FALSE(source_->running());
}

TEST_F(SpinnakerPanel, ThroughputBelow481MbpsOnASuperSpeedLinkIsFlagged) {
    // The two sides of the limit: 480 is flagged, 481 is not.
    for (int64_t throughput : {480, 481}) {
        SCOPED_TRACE(throughput);
        makeEngine({TestUtil::kFakeSpinnakerDir});
        addCamera();
        fake<void (*)(int64_t)>("fake_spinnaker_set_throughput")(throughput);
        makeSource();
        ASSERT_TRUE(updateUntil([this] { return log_->frameCount() >= 1; }, 5.0));
        draw();
        EXPECT_TRUE(TestUtil::drawn("Stop")) << TestUtil::all_drawn();
        EXPECT_TRUE(TestUtil::drawn(std::to_string(throughput) + " Mbps")) << TestUtil::all_drawn();
        EXPECT_EQ(TestUtil::drawn("Probably not SuperSpeed!"), throughput == 480) << TestUtil::all_drawn();
        // The link speed stays at its default in both rounds, so the warning depends on the
        // measured throughput and not on the link.
        EXPECT_TRUE(TestUtil::drawn("(SuperSpeed)"));
        TearDown();
        log_->clear();
    }
}

TEST_F(SpinnakerPanel, StopEndsTheCaptureWithoutARestart) {
    makeEngine({TestUtil::kFakeSpinnakerDir});
    addCamera();
    makeSource();
    ASSERT_TRUE(updateUntil([this] { return log_->frameCount() >= 1; }, 5.0));
    draw();
    // The button is found by the place of its label, so the test needs no knowledge of the panel's
    // layout. The click goes 2 pixels inside the label.
    const std::optional<ImVec2> stop = TestUtil::drawn_at("Stop");
    ASSERT_TRUE(stop.has_value());
    gui.click({stop->x + 2, stop->y + 2}, [this] { source_->drawStreamGui(stream_); });
    EXPECT_FALSE(source_->running());
    EXPECT_FALSE(source_->acquiring());
    // Longer than one tick, the moment at which an automatic start would happen again.
    updateFor(1.3);
    EXPECT_FALSE(source_->running());
    // Still the one call from the first start, so the camera was not even opened again in between.
    EXPECT_EQ(calls("spinnaker_wrapper_init_camera"), 1);
}

TEST_F(SpinnakerPanel, ChoosingACameraOfAnUnlistedSizeSwitchesToCustomResolution) {
    makeEngine({TestUtil::kFakeSpinnakerDir});
    addCamera();  // 16 x 8 is not in the resolution list
    // A reference into stream_, which the panel edits, so the checks below see the choice without
    // fetching the settings again.
    auto& s = stream_.typeData.video.capture.implData.spinnaker();
    s.uuid = "";
    stream_.typeData.video.width = 0;
    makeSource();
    // The panel reads the discovery's list, which the discovery thread fills shortly.
    for (int i = 0; i < 300 && engine_.deviceDiscover().spinnakerCameraList().empty(); ++i) {
        // Repeated in every round, so the discovery keeps looking for Spinnaker cameras while the
        // test waits.
        engine_.deviceDiscover().updateInterest(DeviceDiscover::Interest::Spinnaker);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    draw();
    const ImGuiID combo = TestUtil::ImGuiHarness::idInWindow(TestUtil::ImGuiHarness::kWindowName, {"Device"});
    gui.chooseComboItem(combo, 0, "Blackfly S", [this] { source_->drawStreamGui(stream_); });
    // Choosing the device writes its serial and its size into the stream together, which replaces
    // the width of 0 set above.
    EXPECT_EQ(s.uuid, "S1");
    EXPECT_EQ(stream_.typeData.video.width, kWidth);
    EXPECT_EQ(stream_.typeData.video.height, kHeight);
    EXPECT_TRUE(s.use_manual_resolution);
    // The drawn text belongs to the latest frame, so the panel has to be drawn again to show the
    // effect of the choice.
    draw();
    EXPECT_TRUE(TestUtil::drawn("Start")) << TestUtil::all_drawn();
}

}  // namespace
}  // namespace Mirn
