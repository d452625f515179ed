// The Arena source against the stand-in Arena library, loaded by the real library manager: its
// device search, the node writes, frames byte for byte in the transfer, a size the camera clamps,
// a lost camera, buffers without data, and the panel with and without the SDK.

#include <gtest/gtest.h>

#include <cstring>

#include "camera_sdk/sdk_source_support.h"
#include "gui/imgui_harness.h"
#include "modules/video_capture/drawn_text.h"
#include "modules/video_capture/video_capture_lucid.h"
#include "services/sources/lucid_interface.h"

namespace Mirn {
namespace {

using TestUtil::FakeSdkLibrary;
using TestUtil::SafeLogCapture;

class LucidSource : public TestUtil::SdkSourceTest {
protected:
    // The base goes first, as it makes the engine that create() passes on. The manager loads only
    // the Arena folder, and the second handle is checked before it is used for the reset.
    void SetUp() override {
        SdkSourceTest::SetUp();
        loadManager({TestUtil::kFakeArenaDir});
        arena_ = std::make_unique<FakeSdkLibrary>(TestUtil::kFakeArenaDir, "libarenac.so");
        ASSERT_TRUE(arena_->loaded());
        arena_->call<void (*)()>("fake_arena_reset")();
        stream_.id = 3;
        stream_.typeData.video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::lucid;
        auto& s = settings();
        s.pixel_format = VideoCaptureFormat::mono8;
    }
    void TearDown() override {
        capture_.reset();
        arena_->call<void (*)()>("fake_arena_reset")();
        SdkSourceTest::TearDown();
    }
    Config::PanoramaVideoStreamCaptureVideoLucid& settings() { return stream_.typeData.video.capture.implData.lucid(); }
    // The result is the number the other control calls take for this camera. It counts from 0 in
    // the order of adding; the rescan test relies on that when it disconnects camera 0.
    int32_t addCamera(const char* serial, const char* ip, int64_t w, int64_t h) {
        return arena_->call<int32_t (*)(const char*, const char*, const char*, int64_t, int64_t)>("fake_arena_add_camera")(
            serial, "PHX050S", ip, w, h);
    }
    // The callback and the transfer maker both point back into the fixture. Reset capture_ before
    // calling this a second time in a test: the assignment builds the new capture first and
    // destroys the old one only afterwards.
    void create(bool keepBytes = true) {
        capture_ = VideoCaptureLucid::create(&engine_, stream_, [this] { ++attached_; }, manager_.getLucidInterface(),
                                             manager_.lucidSystem(), recordingMaker(keepBytes));
    }
    // The buffer starts zeroed, so a call that writes nothing gives an empty string and fails the
    // comparison instead of reading garbage.
    std::string text(int32_t camera, const char* node) {
        char value[64] = {};
        arena_->call<void (*)(int32_t, const char*, char*, size_t)>("fake_arena_text")(camera, node, value, sizeof(value));
        return value;
    }
    // A node that has not been written reads as -1, which tells "left alone" from "written as 0".
    int64_t integer(int32_t camera, const char* node) {
        return arena_->call<int64_t (*)(int32_t, const char*)>("fake_arena_integer")(camera, node);
    }
    int32_t frames(int32_t camera) { return arena_->call<int32_t (*)(int32_t)>("fake_arena_frames")(camera); }
    void cameraState(int32_t camera, int32_t* open, int32_t* streaming, int32_t* outstanding) {
        arena_->call<int32_t (*)(int32_t, int32_t*, int32_t*, int32_t*)>("fake_arena_state")(camera, open, streaming,
                                                                                             outstanding);
    }

    // A 32 x 16 camera "L1" streaming into the source (one frame in); its device index.
    int32_t streamSmallCamera(const SafeLogCapture& log, bool autoConnect = true) {
        const int32_t camera = addCamera("L1", "10.0.0.7", 32, 16);
        settings().serial = "L1";
        settings().auto_connect = autoConnect;
        // Exactly the camera's size, so neither the clamping nor the resize path is taken and the
        // first frame arrives without a restart.
        stream_.typeData.video.width = 32;
        stream_.typeData.video.height = 16;
        create();
        // An ASSERT cannot be used in a function that returns a value, so a failure here does not
        // stop the test. Callers check HasFailure() right after the call.
        EXPECT_TRUE(updateUntil(*capture_, stream_, [&] { return log_->frameCount() >= 1; })) << log.dump();
        return camera;
    }

    std::unique_ptr<FakeSdkLibrary> arena_;
    Config::PanoramaVideoStream stream_;
    std::unique_ptr<VideoCaptureLucid> capture_;
};

TEST_F(LucidSource, FindsItsCameraBySerialConfiguresItAndDeliversItsFramesByteForByte) {
    // A camera that must not be picked. It takes index 0, so finding index 1 below proves that the
    // serial was matched and not simply the first entry taken.
    addCamera("100", "10.0.0.4", 320, 240);
    const int32_t camera = addCamera("222", "10.0.0.5", 64, 48);
    settings().serial = "222";
    settings().use_auto_exposure = false;
    settings().exposure_time = 5000.0f;
    settings().gain = 2.5f;
    settings().use_auto_frame_rate = false;
    settings().frame_rate = 25.0f;
    stream_.typeData.video.width = 64;
    stream_.typeData.video.height = 48;
    SafeLogCapture log;
    create();
    ASSERT_TRUE(updateUntil(*capture_, stream_, [&] { return log_->frameCount() >= 4; })) << log.dump();
    EXPECT_TRUE(capture_->acquiring());
    EXPECT_EQ(capture_->deviceIndex(), 1);
    ASSERT_EQ(capture_->devices().size(), 2u);
    EXPECT_EQ(capture_->devices()[1].ip, "10.0.0.5");
    EXPECT_EQ(capture_->devices()[1].maxWidth, 64);
    for (const TestUtil::SubmittedFrame& f : log_->frames()) {
        EXPECT_EQ(f.format, VideoCaptureFormat::mono8);
        EXPECT_EQ(f.width, 64);
        // Mono8 has one byte per pixel, so a row is 64 bytes and the picture 64 x 48 = 3072. The
        // pattern depends on column and row: with first byte 5, byte 3 of row 2 must be 5 + 21 +
        // 26 = 52. A shifted or padded row therefore fails.
        EXPECT_TRUE(TestUtil::is_fake_pattern(f.planes[0], 64, 48));
    }
    EXPECT_EQ(text(camera, "PixelFormat"), "Mono8");
    EXPECT_EQ(text(camera, "StreamBufferHandlingMode"), "NewestOnly");
    EXPECT_EQ(text(camera, "StreamAutoNegotiatePacketSize"), "true");
    EXPECT_EQ(text(camera, "StreamPacketResendEnable"), "true");
    EXPECT_EQ(text(camera, "AcquisitionMode"), "Continuous");
    // Enabled because the automatic rate is switched off: the fixed rate of 25 checked below needs
    // it. Exposure and gain work the other way round, where a fixed value turns the camera's own
    // control "Off".
    EXPECT_EQ(text(camera, "AcquisitionFrameRateEnable"), "true");
    EXPECT_EQ(text(camera, "ExposureAuto"), "Off");
    EXPECT_EQ(text(camera, "GainAuto"), "Off");
    EXPECT_EQ(text(camera, "BalanceWhiteAuto"), "Continuous");
    const auto value = arena_->call<double (*)(int32_t, const char*)>("fake_arena_float");
    // The settings are floats and the nodes doubles. 5000, 2.5 and 25 are exact in both, so they
    // compare equal; a value like 0.1f would not match 0.1.
    EXPECT_DOUBLE_EQ(value(camera, "ExposureTime"), 5000.0);
    EXPECT_DOUBLE_EQ(value(camera, "Gain"), 2.5);
    EXPECT_DOUBLE_EQ(value(camera, "AcquisitionFrameRate"), 25.0);
    EXPECT_EQ(integer(camera, "OffsetX"), -1);  // 0 is not written
    EXPECT_EQ(log.count("error"), 0) << log.dump();

    capture_.reset();  // stops the stream and closes the device
    // Preset to 1, so that the zeros expected below must come from the library.
    int32_t open = 1, streaming = 1, outstanding = 1;
    cameraState(camera, &open, &streaming, &outstanding);
    EXPECT_EQ(open, 0);
    EXPECT_EQ(streaming, 0);
    EXPECT_EQ(outstanding, 0);  // every buffer went back
}

TEST_F(LucidSource, ACameraThatClampsTheSizeResizesTheStreamAndStartsAgainAtTheNewSize) {
    const int32_t camera = addCamera("L1", "10.0.0.7", 2448, 2048);
    settings().serial = "L1";
    settings().ip = "10.0.0.7";
    settings().auto_connect = true;
    stream_.typeData.video.width = 4000;
    stream_.typeData.video.height = 3000;
    SafeLogCapture log;
    // Without the bytes, since one frame at the clamped size is 2448 x 2048 = 5,013,504 of them.
    // Only format and size matter here.
    create(false);
    // The restart waits for the five-second tick.
    ASSERT_TRUE(updateUntil(*capture_, stream_, [&] { return log_->frameCount() >= 2; }, 15.0)) << log.dump();
    EXPECT_EQ(log.count("Lucid: Camera clamped resolution from 4000x3000 to 2448x2048, requesting ImageTransfer resize",
                        "warn"),
              1)
        << log.dump();
    EXPECT_EQ(stream_.typeData.video.width, 2448);
    EXPECT_EQ(stream_.typeData.video.height, 2048);
    // Only the last transfer is looked at, because one of the size first asked for may come before
    // it.
    ASSERT_FALSE(made_.empty());
    EXPECT_EQ(made_.back().width, 2448);
    EXPECT_EQ(made_.back().height, 2048);
    EXPECT_GE(attached_, 2);  // after the resize and at the restart
    // Also shows that nothing was submitted under the size the camera had refused.
    for (const TestUtil::SubmittedFrame& f : log_->frames()) {
        EXPECT_EQ(f.width, 2448);
        EXPECT_EQ(f.height, 2048);
    }
    EXPECT_EQ(integer(camera, "Width"), 2448);
}

TEST_F(LucidSource, TheSearchExplainsAMismatchAndNeverStarts) {
    addCamera("L1", "10.0.0.7", 64, 48);
    stream_.typeData.video.width = 64;
    stream_.typeData.video.height = 48;
    const struct {
        const char* serial;
        const char* ip;
        const char* message;
    } cases[] = {
        {"L1", "10.0.0.8", "Found Lucid Camera serial but has a different IP."},
        {"L9", "10.0.0.7", "Found Lucid Camera IP but has a different serial."},
        {"L9", "10.0.0.9", "No camera was found with IP:10.0.0.9 and Serial: L9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        settings().serial = c.serial;
        settings().ip = c.ip;
        SafeLogCapture log;
        create();
        // A filled list means the search result has been taken over. Only then does the index of
        // -1 say "no match" and not "not searched yet".
        ASSERT_TRUE(updateUntil(*capture_, stream_, [&] { return !capture_->devices().empty(); })) << log.dump();
        EXPECT_EQ(capture_->statusMessage(), c.message);
        EXPECT_EQ(capture_->deviceIndex(), -1);
        // Exactly one, although update ran repeatedly: the message is not logged again on each
        // pass.
        EXPECT_EQ(log.count(c.message, "warn"), 1) << log.dump();
        EXPECT_FALSE(capture_->running());
        EXPECT_EQ(log_->frameCount(), 0u);
        // Ends this round's capture while its log is still listening, and before create() builds
        // the next one.
        capture_.reset();
    }
}

TEST_F(LucidSource, ALostCameraEndsTheCaptureAndReleasesTheDevice) {
    SafeLogCapture log;
    // Auto connect is off, so that the capture stays down once the camera is lost and the state
    // can be read at leisure.
    const int32_t camera = streamSmallCamera(log, false);
    ASSERT_FALSE(HasFailure());
    arena_->call<void (*)(int32_t, int32_t)>("fake_arena_set_connected")(camera, 0);
    ASSERT_TRUE(updateUntil(*capture_, stream_, [&] { return !capture_->running(); })) << log.dump();
    EXPECT_FALSE(capture_->acquiring());
    EXPECT_EQ(log.count("Lucid: Device disconnected", "error"), 1) << log.dump();
    int32_t open = 1, streaming = 1, outstanding = 1;
    // The device is closed and its buffers are returned although the capture object still exists;
    // the clean-up does not wait for its destruction.
    cameraState(camera, &open, &streaming, &outstanding);
    EXPECT_EQ(open, 0);
    EXPECT_EQ(outstanding, 0);
}

TEST_F(LucidSource, BuffersWithoutDataOrOfZeroWidthAreSkippedAndGivenBack) {
    SafeLogCapture log;
    const int32_t camera = streamSmallCamera(log);
    ASSERT_FALSE(HasFailure());
    // Scripts two buffers without data and three of zero width, which come back as the counts of
    // the two warnings below. The last argument, 0, asks for no frame of another size.
    arena_->call<void (*)(int32_t, int32_t, int32_t, int32_t)>("fake_arena_script_buffers")(camera, 2, 3, 0);
    const int32_t before = frames(camera);
    ASSERT_TRUE(updateUntil(*capture_, stream_, [&] { return frames(camera) >= before + 3; })) << log.dump();
    EXPECT_EQ(log.count("Lucid: Buffer has no image data, skipping frame", "warn"), 2) << log.dump();
    EXPECT_EQ(log.count("Lucid: Invalid buffer (w=0 h=16 size=0 bpp=8)", "warn"), 3) << log.dump();
    EXPECT_TRUE(capture_->acquiring());  // the capture goes on
    // None of the five reached a transfer: what was submitted is in each case a full 32 x 16
    // picture of 512 bytes with an unbroken pattern.
    for (const TestUtil::SubmittedFrame& f : log_->frames()) EXPECT_TRUE(TestUtil::is_fake_pattern(f.planes[0], 32, 16));
}

TEST_F(LucidSource, AFrameOfAnotherSizeEndsTheCaptureAndResizesTheStream) {
    SafeLogCapture log;
    const int32_t camera = streamSmallCamera(log);
    ASSERT_FALSE(HasFailure());
    // This time only the last argument is set, for one frame of another size, which arrives as
    // 16x8 in a stream of 32x16.
    arena_->call<void (*)(int32_t, int32_t, int32_t, int32_t)>("fake_arena_script_buffers")(camera, 0, 0, 1);
    ASSERT_TRUE(updateUntil(*capture_, stream_, [&] { return stream_.typeData.video.width == 16; })) << log.dump();
    EXPECT_EQ(log.count("Lucid: Buffer 16x8 differs from ImageTransfer 32x16, requesting resize", "warn"), 1)
        << log.dump();
    EXPECT_EQ(stream_.typeData.video.height, 8);
    // The transfer for the new size is made along with the resize, before the capture runs again.
    EXPECT_EQ(made_.back().width, 16);
    EXPECT_EQ(made_.back().height, 8);
    EXPECT_FALSE(capture_->running());  // until the next tick starts it at the new size
    for (const TestUtil::SubmittedFrame& f : log_->frames()) EXPECT_EQ(f.width, 32);  // none of the odd one
}

TEST_F(LucidSource, AFailingDeviceOpenEndsTheAttemptAndTheSdkErrorIsLogged) {
    addCamera("L1", "10.0.0.7", 32, 16);
    // Has to be set before create(), as the capture opens the device by itself as soon as the
    // search has found the serial.
    arena_->call<void (*)(const char*, int32_t)>("fake_arena_fail")("acSystemCreateDevice", -1004);
    settings().serial = "L1";
    stream_.typeData.video.width = 32;
    stream_.typeData.video.height = 16;
    SafeLogCapture log;
    create();
    ASSERT_TRUE(updateUntil(*capture_, stream_, [&] {
        return log.count("Lucid acSystemCreateDevice failed (-1004): not available in the stand-in", "error") >= 1;
    })) << log.dump();
    // A separate wait: the line is logged while the attempt is still winding down, so the capture
    // may count as running for a moment after it has been seen.
    ASSERT_TRUE(updateUntil(*capture_, stream_, [&] { return !capture_->running(); }));
    EXPECT_FALSE(capture_->acquiring());
    EXPECT_EQ(log_->frameCount(), 0u);
}

TEST_F(LucidSource, PanelSaysWhenTheSdkIsMissingAndOffersTheDevices) {
    TestUtil::ImGuiHarness gui;
    {
        // A copy, so that drawing the panel without the SDK cannot alter the settings the rest of
        // the test uses.
        Config::PanoramaVideoStream stream = stream_;
        // A null table and a null system are what the manager's getters return when Arena was not
        // found. The capture can still be created and drawn; it shows the notice in place of its
        // controls.
        auto missing = VideoCaptureLucid::create(&engine_, stream, {}, nullptr, nullptr, recordingMaker());
        gui.frame([&] { missing->drawStreamGui(stream); });
        EXPECT_TRUE(TestUtil::drawn("Lucid Arena SDK not found")) << TestUtil::all_drawn();
        EXPECT_FALSE(TestUtil::drawn("Auto Reconnect"));
    }
    addCamera("L1", "10.0.0.7", 64, 48);
    create();
    // The list fills without a choice having been made. Neither serial nor IP is set, so the
    // capture waits for the user.
    ASSERT_TRUE(updateUntil(*capture_, stream_, [&] { return !capture_->devices().empty(); }));
    gui.frame([&] { capture_->drawStreamGui(stream_); });
    EXPECT_TRUE(TestUtil::drawn("Auto Reconnect")) << TestUtil::all_drawn();
    EXPECT_TRUE(TestUtil::drawn("Choose a device and a resolution")) << TestUtil::all_drawn();
    EXPECT_FALSE(TestUtil::drawn("Lucid Arena SDK not found"));
    // Choosing the device fills serial, IP and the sensor's size, which enables "Start".
    gui.chooseComboItem(TestUtil::ImGuiHarness::idInWindow(TestUtil::ImGuiHarness::kWindowName, {"Device"}), 0,
                        "PHX050S (L1) [10.0.0.7]", [&] { capture_->drawStreamGui(stream_); });
    EXPECT_EQ(settings().serial, "L1");
    EXPECT_EQ(settings().ip, "10.0.0.7");
    EXPECT_EQ(stream_.typeData.video.width, 64);
    EXPECT_EQ(stream_.typeData.video.height, 48);
    // Draws once more, so that the check sees a panel built from the values just chosen.
    gui.frame([&] { capture_->drawStreamGui(stream_); });
    EXPECT_TRUE(TestUtil::drawn("Start")) << TestUtil::all_drawn();
    const ImGuiID start = TestUtil::ImGuiHarness::idInWindow(TestUtil::ImGuiHarness::kWindowName, {"Start"});
    gui.activate(start, [&] { capture_->drawStreamGui(stream_); });
    // The button only sets the start off; acquisition begins during later updates, so it has to be
    // waited for.
    ASSERT_TRUE(updateUntil(*capture_, stream_, [&] { return capture_->acquiring(); }));
    gui.frame([&] { capture_->drawStreamGui(stream_); });
    EXPECT_TRUE(TestUtil::drawn("Stop")) << TestUtil::all_drawn();
    EXPECT_TRUE(TestUtil::drawn("10.0.0.7")) << TestUtil::all_drawn();
    // "Stop" ends the capture and keeps it from starting again by itself.
    const ImGuiID stopButton = TestUtil::ImGuiHarness::idInWindow(TestUtil::ImGuiHarness::kWindowName, {"Stop"});
    gui.activate(stopButton, [&] { capture_->drawStreamGui(stream_); });
    EXPECT_FALSE(capture_->running());
    const size_t frames = log_->frameCount();
    // Here the time-out is the wanted outcome: updates go on for 0.3 seconds and the capture must
    // not run in that time.
    ASSERT_FALSE(updateUntil(*capture_, stream_, [&] { return capture_->running(); }, 0.3));
    // The count was taken after "Stop", so an equal one shows that no late frame slipped through.
    EXPECT_EQ(log_->frameCount(), frames);
}

TEST_F(LucidSource, ARescanWhileStreamingIsDroppedAndOneWhileIdleListsAgain) {
    SafeLogCapture log;
    streamSmallCamera(log, false);
    ASSERT_FALSE(HasFailure());
    // Counts the library's device updates. An enumeration makes this call, so an unchanged count
    // means that no enumeration took place.
    const auto updates = [&] { return arena_->call<int32_t (*)(const char*)>("fake_arena_camera_calls")("acSystemUpdateDevices"); };
    const int32_t before = updates();
    capture_->requestRescan(VideoCaptureFormat::mono8);
    // A request that is dropped gives nothing to wait for, so the test allows 200 ms in which a
    // wrongly started enumeration would show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(updates(), before);
    // Added while L1 still streams, so the list the capture holds does not know it; only a new
    // enumeration can bring the size to 2.
    addCamera("L2", "10.0.0.8", 32, 16);
    arena_->call<void (*)(int32_t, int32_t)>("fake_arena_set_connected")(0, 0);  // ends the capture
    ASSERT_TRUE(updateUntil(*capture_, stream_, [&] { return !capture_->running(); }));
    capture_->requestRescan(VideoCaptureFormat::mono8);
    ASSERT_TRUE(updateUntil(*capture_, stream_, [&] { return capture_->devices().size() == 2; }, 2.0));
    EXPECT_EQ(capture_->devices()[1].serial, "L2");
    // An enumeration that finds nothing keeps the list and the choice (without a size the new
    // list starts nothing, so the enumeration is not dropped).
    ASSERT_TRUE(updateUntil(*capture_, stream_, [&] { return !capture_->running(); }));
    stream_.typeData.video.width = 0;
    // Read before the request, so that a higher count below belongs to this enumeration and not to
    // an earlier one.
    const int32_t enumerations = updates();
    // Fails the call for the number of devices, not the device update before it. The update is
    // therefore still counted, and the enumeration ends with nothing found.
    arena_->call<void (*)(const char*, int32_t)>("fake_arena_fail")("acSystemGetNumDevices", -1);
    capture_->requestRescan(VideoCaptureFormat::mono8);
    // The enumeration has ended once its failure is logged; the next update finds its (empty) result.
    ASSERT_TRUE(updateUntil(*capture_, stream_, [&] {
        return updates() > enumerations && log.count("Lucid acSystemGetNumDevices failed", "error") >= 1;
    })) << log.dump();
    // updateUntil tests its condition before each update and may return without having run one
    // after the failure. This call makes sure the empty result has been looked at before the list
    // is checked.
    capture_->update({}, stream_);
    EXPECT_EQ(capture_->devices().size(), 2u);
    // Still L1, the first entry, although that camera is disconnected.
    EXPECT_EQ(capture_->deviceIndex(), 0);
}

}  // namespace
}  // namespace Mirn
