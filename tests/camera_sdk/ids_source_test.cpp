// The uEye source and its image memory against the stand-in uEye library, loaded by the real
// library manager: the sequence's failure paths, frames byte for byte in the transfer, a sensor
// smaller than the stream, the reconnect after receive time-outs, the start-up ramp, a slave
// following its master, the driver's counters and the panel.

#include <gtest/gtest.h>

#include <algorithm>

#include "camera_sdk/sdk_source_support.h"
#include "entity/entity_mixins.h"
#include "gui/imgui_harness.h"
#include "modules/video_capture/drawn_text.h"
#include "modules/video_capture/ids_camera.h"
#include "modules/video_capture/ids_image_sequence.h"
#include "modules/video_capture/ids_parameters.h"
#include "modules/video_capture/video_capture_ids.h"
#include "services/sources/ids_device_list.h"
#include "services/sources/ids_interface.h"

namespace Mirn {
namespace {

using TestUtil::FakeSdkLibrary;
using TestUtil::SafeLogCapture;

// The captures of one entity, as a slave looks for its master among them.
class Owner final : public HasVideoCaptures {
public:
    std::vector<VideoCaptureBase*> getVideoCaptures() override { return captures; }
    // Linear search by stream id: the first match wins, and an unknown id or an empty list gives a
    // null pointer, so a slave whose master is not listed finds none.
    VideoCaptureBase* getVideoCaptureByStreamId(int32_t id) override {
        for (VideoCaptureBase* c : captures) {
            if (c->streamId() == id) return c;
        }
        return nullptr;
    }
    std::string getEntityName() override { return "owner"; }
    Uuid getEntityUuid() override { return Uuid(); }
    std::vector<Config::PanoramaVideoStream*> getStreams() override { return {}; }
    bool hasVideoCaptures() override { return true; }
    std::vector<VideoCaptureInfo> describeVideoCaptures() override { return {}; }
    // Borrowed pointers. The test fills the list once its captures exist and keeps the owner alive
    // longer than they are.
    std::vector<VideoCaptureBase*> captures;
};

class UeyeTest : public TestUtil::SdkSourceTest {
protected:
    void SetUp() override {
        SdkSourceTest::SetUp();
        loadManager({TestUtil::kFakeUeyeDir});
        // The test opens the same library file the manager was pointed at, so that the cameras it
        // adds and the counters it reads are those the source under test works with.
        ueye_ = std::make_unique<FakeSdkLibrary>(TestUtil::kFakeUeyeDir, "libueye_api.so");
        ASSERT_TRUE(ueye_->loaded());
        // Cameras, planned failures and call counts live in the library and not in the fixture, so
        // each test starts by wiping them.
        ueye_->call<void (*)()>("fake_ueye_reset")();
        ids_ = manager_.getIdsInterface();
        ASSERT_NE(ids_, nullptr);
    }
    void TearDown() override {
        ueye_->call<void (*)()>("fake_ueye_reset")();
        SdkSourceTest::TearDown();
    }
    // The returned number is how the other control functions address this camera. It is separate
    // from the device id, which the test chooses.
    int32_t addCamera(const char* serial, uint32_t deviceId, uint32_t w, uint32_t h) {
        return ueye_->call<int32_t (*)(const char*, uint32_t, uint32_t, uint32_t)>("fake_ueye_add_camera")(serial, deviceId,
                                                                                                      w, h);
    }
    // Plans a failure: the function first works for skip calls, then gives the result for the next
    // times calls. With skip 2 and times 1, only the third call fails.
    void fail(const char* function, int32_t result, int32_t skip, int32_t times) {
        ueye_->call<void (*)(const char*, int32_t, int32_t, int32_t)>("fake_ueye_fail")(function, result, skip, times);
    }
    int32_t calls(const char* function) { return ueye_->call<int32_t (*)(const char*)>("fake_ueye_calls")(function); }
    // Buffers handed out and not yet taken back. Zero after a teardown means that nothing leaked.
    int32_t memoryOut() { return ueye_->call<int32_t (*)()>("fake_ueye_memory_out")(); }
    // Copies what the library recorded under a name, in order of arrival. The count is capped at
    // the 4096 entries the buffer holds, so the vector is only ever cut down to the part that was
    // filled. An empty result means the value was never sent.
    std::vector<double> values(const char* name) {
        std::vector<double> out(4096);
        const int32_t n = ueye_->call<int32_t (*)(const char*, double*, int32_t)>("fake_ueye_values")(
            name, out.data(), static_cast<int32_t>(out.size()));
        out.resize(static_cast<size_t>(std::min<int32_t>(n, 4096)));
        return out;
    }
    int32_t images(int32_t camera) {
        int32_t open = 0, queue = 0, sequence = 0;
        return ueye_->call<int32_t (*)(int32_t, int32_t*, int32_t*, int32_t*)>("fake_ueye_state")(camera, &open, &queue,
                                                                                                 &sequence);
    }

    std::unique_ptr<FakeSdkLibrary> ueye_;
    // Borrowed from the manager, and null until SetUp has loaded the library.
    const IdsInterface* ids_ = nullptr;
};

// ---- image memory ----

TEST_F(UeyeTest, AFailedThirdAllocationFreesTheFirstTwoWithoutClearingTheSequence) {
    addCamera("S1", 1, 64, 48);
    IdsCamera camera = IdsCamera::fromSerial(ids_, "S1");
    ASSERT_TRUE(camera.valid());
    // Two allocations succeed and the third, the last of the three asked for below, fails.
    fail("is_AllocImageMem", -1, 2, 1);
    SafeLogCapture log;
    IdsImageSequence sequence = IdsImageSequence::allocate(ids_, camera.handle(), 64, 48, 1, 3);
    EXPECT_FALSE(sequence.valid());
    // Only steps that were reached may be undone. The failure came while buffers were still being
    // allocated, so clearing a sequence or starting a queue here would be a call without its
    // counterpart.
    EXPECT_EQ(calls("is_ClearSequence"), 0);
    EXPECT_EQ(calls("is_InitImageQueue"), 0);
    EXPECT_EQ(memoryOut(), 0);
    EXPECT_EQ(log.count("Failed to allocate image memory", "error"), 1) << log.dump();
}

TEST_F(UeyeTest, AFailedQueueStartClearsTheSequenceAndFreesEveryBuffer) {
    addCamera("S1", 1, 64, 48);
    IdsCamera camera = IdsCamera::fromSerial(ids_, "S1");
    // All four allocations succeed and the very first queue start fails, so this time the undo has
    // to cover the sequence as well as the buffers.
    fail("is_InitImageQueue", -1, 0, 1);
    SafeLogCapture log;
    IdsImageSequence sequence = IdsImageSequence::allocate(ids_, camera.handle(), 64, 48, 3, 4);
    EXPECT_FALSE(sequence.valid());
    EXPECT_EQ(calls("is_ClearSequence"), 1);
    EXPECT_EQ(calls("is_FreeImageMem"), 4);
    EXPECT_EQ(memoryOut(), 0);
    EXPECT_EQ(log.count("Failed to start image queue", "error"), 1) << log.dump();
}

TEST_F(UeyeTest, ACompleteSequenceIsUndoneInOrderAndAMovedFromOneCallsNothing) {
    addCamera("S1", 1, 64, 48);
    IdsCamera camera = IdsCamera::fromSerial(ids_, "S1");
    SafeLogCapture log;
    {
        // The inner block makes the destructors run before the counts below are read.
        IdsImageSequence sequence = IdsImageSequence::allocate(ids_, camera.handle(), 64, 48, 1, 3);
        ASSERT_TRUE(sequence.valid());
        EXPECT_EQ(memoryOut(), 3);
        IdsImageSequence moved = std::move(sequence);
        EXPECT_FALSE(sequence.valid());  // NOLINT(bugprone-use-after-move): what a moved-from one is
        EXPECT_TRUE(moved.valid());
        IdsImageSequence empty = IdsImageSequence::allocate(ids_, camera.handle(), 64, 48, 1, 0);
        EXPECT_TRUE(empty.valid());  // the queue accepts an empty sequence
    }
    // Two sequences were live at the end of the block, the moved-to one and the empty one, hence
    // two exits and two clears. The frees are 3 + 0 = 3. A moved-from object that still tore down
    // would raise these counts.
    EXPECT_EQ(calls("is_ExitImageQueue"), 2);
    EXPECT_EQ(calls("is_ClearSequence"), 2);
    EXPECT_EQ(calls("is_FreeImageMem"), 3);
    EXPECT_EQ(memoryOut(), 0);
    EXPECT_EQ(log.count("", "error"), 0) << log.dump();

    // A failing free is reported and the teardown goes on.
    {
        IdsImageSequence sequence = IdsImageSequence::allocate(ids_, camera.handle(), 8, 8, 1, 2);
        // Planned after the allocation and inside the block, because the destructor at the closing
        // brace is what has to meet both failures.
        fail("is_FreeImageMem", -1, 0, 1);
        fail("is_ExitImageQueue", -1, 0, 1);
    }
    // Both errors appear once each, which shows that the failed queue exit did not keep the
    // buffers from being freed. Of the two buffers the first free is refused and the second
    // succeeds, so one stays out.
    EXPECT_EQ(log.count("Failed to exit image queue", "error"), 1) << log.dump();
    EXPECT_EQ(log.count("Failed to free camera memory", "error"), 1) << log.dump();
    EXPECT_EQ(memoryOut(), 1);  // the one the library refused to take back
}

TEST_F(UeyeTest, ACameraWhoseFirstOpenFailsIsOpenedWithTheFirmwareBit) {
    addCamera("S7", 5, 64, 48);
    fail("is_InitCamera", 3, 0, 1);
    SafeLogCapture log;
    IdsCamera camera = IdsCamera::fromSerial(ids_, "S7");
    EXPECT_TRUE(camera.valid());
    // Device id 5 gives 0x8005 at the first try and 0x18005 at the second: the retry keeps the
    // same id and adds one bit.
    EXPECT_EQ(values("init_handle"), (std::vector<double>{5 | 0x8000, 5 | 0x8000 | 0x10000}));
    EXPECT_EQ(log.count("Updating camera firmware", "info"), 1) << log.dump();
    // S is the beginning of S7, the only serial present, so a comparison by prefix would wrongly
    // open that camera.
    EXPECT_FALSE(IdsCamera::fromSerial(ids_, "S").valid());  // a prefix is not the serial
    EXPECT_EQ(log.count("Can't find camera with serial no: S", "error"), 1) << log.dump();
}

// ---- the source ----

class UeyeSource : public UeyeTest {
protected:
    void SetUp() override {
        UeyeTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function. Without this check
        // the set-up would go on with a library that did not load.
        if (HasFatalFailure()) return;
        stream_.id = 1;
        stream_.typeData.video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::ids;
        settings().serial = "4103000001";
        settings().capture_rate = 30.0f;
        // The same size as the sensor most tests add, so the source keeps its first size unless a
        // test sets out to make them differ.
        stream_.typeData.video.width = 64;
        stream_.typeData.video.height = 48;
    }
    void TearDown() override {
        // The source has its own thread and holds a camera, so it must be gone before the base
        // class resets the library. Left to the member's destructor, it would end only after
        // TearDown.
        capture_.reset();
        UeyeTest::TearDown();
    }
    // A reference into the live stream settings: a test writes its choices here before make, and
    // later reads what the source's updates wrote back.
    Config::PanoramaVideoStreamCaptureVideoIds& settings() { return stream_.typeData.video.capture.implData.ids(); }
    std::unique_ptr<VideoCaptureIds> make(Config::PanoramaVideoStream& stream, HasVideoCaptures* owner = nullptr,
                                          IdsDeviceList* list = nullptr) {
        // The callback counts in attached_ and captures this, so the capture must not outlive the
        // fixture. The recording maker notes each transfer in made_, and the submitted frames are
        // read from log_.
        return VideoCaptureIds::create(&engine_, stream, owner, [this] { ++attached_; }, ids_, list, recordingMaker());
    }

    Config::PanoramaVideoStream stream_;
    std::unique_ptr<VideoCaptureIds> capture_;
};

TEST_F(UeyeSource, OpensItsCameraAndDeliversEveryImageByteForByte) {
    const int32_t camera = addCamera("4103000001", 3, 64, 48);
    // The word holds whole degrees above its low four bits and sixteenths in them: 41 * 16 + 4 =
    // 660, which reads back as 41 + 4/16 = 41.25.
    ueye_->call<void (*)(int32_t, uint16_t)>("fake_ueye_set_temperature_word")(camera, (41 << 4) | 4);
    SafeLogCapture log;
    capture_ = make(stream_);
    ASSERT_TRUE(updateUntil(*capture_, stream_, [&] { return log_->frameCount() >= 5; })) << log.dump();
    // The frames came on the source's thread, perhaps all before the render thread's last
    // update: the temperature is polled and the camera's choices copied by the next one. Before
    // each image the source read those choices back, so one update after the frames has them.
    updateOnce(*capture_, stream_);
    EXPECT_TRUE(capture_->capturing());
    for (const TestUtil::SubmittedFrame& f : log_->frames()) {
        EXPECT_EQ(f.format, VideoCaptureFormat::raw);
        EXPECT_TRUE(TestUtil::is_fake_pattern(f.planes[0], 64, 48));
    }
    EXPECT_FLOAT_EQ(capture_->temperature(), 41.25f);
    // Free run at the capture rate, no gamma for raw images, all three buffers in the sequence.
    const std::vector<double> rates = values("frame_rate");
    // Ends the test here if no rate was sent, since front() on an empty vector is undefined.
    ASSERT_FALSE(rates.empty());
    EXPECT_DOUBLE_EQ(rates.front(), 30.0);
    EXPECT_EQ(values("trigger"), std::vector<double>{0x1008});
    EXPECT_TRUE(values("gamma").empty());
    EXPECT_EQ(memoryOut(), 3);
    // The settings follow what the camera chose (its auto exposure and gain).
    EXPECT_FLOAT_EQ(settings().exposure_time, 12.5f);
    EXPECT_EQ(settings().gain, 42);
    EXPECT_EQ(log.count("", "error"), 0) << log.dump();
    EXPECT_EQ(log.count("", "warn"), 0) << log.dump();
    // Destroyed inside the test and not in TearDown, because the library reset there would wipe
    // the counts checked next.
    capture_.reset();
    EXPECT_EQ(memoryOut(), 0);  // freed before the camera closed
    EXPECT_EQ(calls("is_ExitCamera"), 1);
}

TEST_F(UeyeSource, ASmallerSensorRestartsTheSourceAtTheSensorsSize) {
    addCamera("4103000001", 3, 48, 32);
    stream_.typeData.video.width = 640;
    stream_.typeData.video.height = 480;
    SafeLogCapture log;
    capture_ = make(stream_);
    ASSERT_TRUE(updateUntil(*capture_, stream_, [&] { return log_->frameCount() >= 2; })) << log.dump();
    EXPECT_EQ(log.count("Camera resolution set to 48x32", "info"), 1) << log.dump();
    EXPECT_EQ(stream_.typeData.video.width, 48);
    EXPECT_EQ(stream_.typeData.video.height, 32);
    // One transfer for the configured 640x480 and one for the sensor's 48x32. The size is asserted
    // first because the next line reads the second entry.
    ASSERT_EQ(made_.size(), 2u);
    EXPECT_EQ(made_[1].width, 48);
    // The restart made a second transfer, yet the attach callback ran just once.
    EXPECT_EQ(attached_, 1);
    for (const TestUtil::SubmittedFrame& f : log_->frames()) EXPECT_TRUE(TestUtil::is_fake_pattern(f.planes[0], 48, 32));
}

TEST_F(UeyeSource, FiveReceiveTimeOutsReapplyTheTriggerEvenWithImagesBetween) {
    addCamera("4103000001", 3, 64, 48);
    settings().attempt_reconnect_on_receive_error = true;
    SafeLogCapture log;
    capture_ = make(stream_);
    // The script is handed over only once the source is capturing, so the scripted waits fall into
    // normal running and the set-up has already recorded its one trigger.
    ASSERT_TRUE(updateUntil(*capture_, stream_, [&] { return capture_->capturing(); })) << log.dump();
    // The fifth time-out passes the score of 1000; the images between lower nothing.
    const int32_t script[] = {122, 0, 122, 122, 0, 0, 122, 0, 122};
    ueye_->call<void (*)(const int32_t*, int32_t)>("fake_ueye_script_waits")(script, 9);
    // One trigger from the set-up plus three from the reconnect makes four.
    ASSERT_TRUE(updateUntil(*capture_, stream_, [&] { return values("trigger").size() >= 4; })) << log.dump();
    EXPECT_EQ(log.count("Lost connection to camera, trying to reconnect ...", "warn"), 1) << log.dump();
    ASSERT_TRUE(updateUntil(*capture_, stream_, [&] { return values("trigger").size() >= 4; }));
    // Set-up, then Slave, Normal and the block's own mode (Normal).
    EXPECT_EQ(values("trigger"), (std::vector<double>{0x1008, 0x1002, 0x1008, 0x1008})) << log.dump();
}

TEST_F(UeyeSource, TheStartUpRampGoesFromHalfToFullRateWithinTenSeconds) {
    addCamera("4103000001", 3, 64, 48);
    settings().ramp_capture_rate = true;
    settings().capture_rate = 40.0f;
    SafeLogCapture log;
    capture_ = make(stream_);
    // The ramp may take ten seconds, so the wait is given 14 to leave some margin. The empty check
    // comes first because back() needs an element.
    ASSERT_TRUE(updateUntil(*capture_, stream_, [&] {
        const std::vector<double> r = values("frame_rate");
        return !r.empty() && r.back() == 40.0;
    }, 14.0)) << log.dump();
    const std::vector<double> rates = values("frame_rate");
    EXPECT_DOUBLE_EQ(rates.front(), 20.0);  // factor 0.5 at the start
    // The rate may repeat but must never drop on its way from 20 to 40.
    EXPECT_TRUE(std::is_sorted(rates.begin(), rates.end()));
    EXPECT_GT(rates.size(), 10u);  // re-applied on every pass while ramping
    const size_t count = rates.size();
    // At 40 frames per second an image takes 25 ms, so about 12 arrive in this pause. A source
    // that still re-applied the rate on every pass would exceed the bound of one extra entry by
    // far.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LE(values("frame_rate").size(), count + 1);  // once more at full rate, then only on changes
}

TEST_F(UeyeSource, ASlaveTakesItsMastersParametersAndGamma) {
    addCamera("M1", 3, 64, 48);
    addCamera("S1", 4, 64, 48);
    Owner owner;
    Config::PanoramaVideoStream master = stream_;
    master.id = 1;
    master.typeData.video.capture.implData.ids().serial = "M1";
    master.typeData.video.capture.implData.ids().use_auto_exposure = false;
    master.typeData.video.capture.implData.ids().use_auto_gain = false;
    master.typeData.video.capture.implData.ids().exposure_time = 7.5f;
    master.typeData.video.capture.implData.ids().gain = 20;
    master.typeData.video.image_transfer.gamma = 1.6f;
    Config::PanoramaVideoStream slave = stream_;
    slave.id = 2;
    slave.typeData.video.capture.implData.ids().serial = "S1";
    // Refers to the master by its stream id, 1, which the owner resolves to a capture.
    slave.typeData.video.capture.implData.ids().slave_to = 1;
    slave.typeData.video.capture.implData.ids().trigger_mode = 2;
    slave.typeData.video.image_transfer.gamma = 2.2f;
    SafeLogCapture log;
    std::unique_ptr<VideoCaptureIds> masterCapture = make(master, &owner);
    std::unique_ptr<VideoCaptureIds> slaveCapture = make(slave, &owner);
    // Filled only after both captures exist, so the slave can find its master at the updates below
    // but not yet during its creation.
    owner.captures = {masterCapture.get(), slaveCapture.get()};
    const Timer timer;
    // Written out by hand because two captures must be updated in turn, each with its own stream.
    // If ten seconds pass the loop just ends, and the expectations below report what is missing.
    while (timer.elapsed() < 10.0 && !(masterCapture->capturing() && slaveCapture->capturing() &&
                                       slave.typeData.video.capture.implData.ids().gain == 20)) {
        masterCapture->update({}, master);
        slaveCapture->update({}, slave);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const IdsParameters p = slaveCapture->parameters();
    EXPECT_FALSE(p.autoExposure);
    EXPECT_FALSE(p.autoGain);
    EXPECT_FLOAT_EQ(p.exposure, 7.5f);
    EXPECT_EQ(p.gain, 20);
    // Gamma travels in hundredths: the master's 1.6 becomes 160, where the slave's own 2.2 would
    // have given 220.
    EXPECT_EQ(p.gamma, 160);
    EXPECT_EQ(p.triggerMode, 2);  // its own
    EXPECT_FLOAT_EQ(slave.typeData.video.image_transfer.gamma, 1.6f);
    EXPECT_FLOAT_EQ(slave.typeData.video.capture.implData.ids().exposure_time, 7.5f);
    EXPECT_EQ(slave.typeData.video.capture.implData.ids().gain, 20);
    EXPECT_EQ(masterCapture->parameters().gamma, 160);  // the master keeps its own gamma
    // The slave goes first, so it never runs without the master it follows.
    slaveCapture.reset();
    masterCapture.reset();
}

TEST_F(UeyeSource, TheSharedCounterOfTwoNamesIsLoggedTwiceWhenItChanges) {
    const int32_t camera = addCamera("4103000001", 3, 64, 48);
    settings().log_ids_error_counters = true;
    SafeLogCapture log;
    capture_ = make(stream_);
    ASSERT_TRUE(updateUntil(*capture_, stream_, [&] { return capture_->capturing(); })) << log.dump();
    capture_->update({}, stream_);
    ueye_->call<void (*)(int32_t, int32_t, uint32_t)>("fake_ueye_set_status_counter")(camera, 0xE5, 5);
    ueye_->call<void (*)(int32_t, int32_t, uint32_t)>("fake_ueye_set_status_counter")(camera, 0xB2, 2);
    capture_->update({}, stream_);
    // A second update with unchanged counters must log nothing.
    capture_->update({}, stream_);
    EXPECT_EQ(log.count("Camera (1) got dev_missed_images: 5", "info"), 1) << log.dump();
    EXPECT_EQ(log.count("Camera (1) got eth missed_images: 5", "info"), 1) << log.dump();
    EXPECT_EQ(log.count("Camera (1) got drv_out_of_buffers: 2", "info"), 1) << log.dump();
    // One counter is reported under two names and the other under one: 2 + 1 = 3 lines. Logging on
    // every update instead of on changes would give more.
    EXPECT_EQ(log.count("Camera (1) got", "info"), 3) << log.dump();
}

TEST_F(UeyeSource, ACameraAnotherProgramHoldsIsRetriedAndReportedAfterThreeSeconds) {
    const int32_t camera = addCamera("4103000001", 3, 64, 48);
    ueye_->call<void (*)(int32_t, int32_t)>("fake_ueye_set_in_use")(camera, 1);
    IdsDeviceList list = IdsDeviceList::New::create(ids_);
    list.start();
    SafeLogCapture log;
    capture_ = make(stream_, nullptr, &list);
    TestUtil::ImGuiHarness gui;
    ASSERT_TRUE(updateUntil(*capture_, stream_, [&] { return capture_->cameraInUse(); })) << log.dump();
    // Three seconds of tries 500 ms apart give 3000 / 500 = 6.
    EXPECT_GE(calls("is_GetCameraList"), 6);  // asked again about every 500 ms
    // While the camera is marked as in use, the source does not even try to open it.
    EXPECT_EQ(calls("is_InitCamera"), 0);
    gui.frame([&] { capture_->drawStreamGui(stream_); });
    EXPECT_TRUE(TestUtil::drawn("Camera is already in use,")) << TestUtil::all_drawn();
    EXPECT_TRUE(TestUtil::drawn("mabye another application is using the camera")) << TestUtil::all_drawn();
    EXPECT_TRUE(TestUtil::drawn("Re-init")) << TestUtil::all_drawn();
    // Freed by the other program: the source opens it at its next try.
    ueye_->call<void (*)(int32_t, int32_t)>("fake_ueye_set_in_use")(camera, 0);
    ASSERT_TRUE(updateUntil(*capture_, stream_, [&] { return log_->frameCount() >= 1; })) << log.dump();
    EXPECT_EQ(log.count("", "error"), 0) << log.dump();
    // capture_ is a fixture member and would outlive the local device list whose address it was
    // given, so it has to end here.
    capture_.reset();
}

TEST_F(UeyeSource, ARateOfZeroBecomesTheCameraMaximumOverOnePointTwo) {
    addCamera("4103000001", 3, 64, 48);
    settings().capture_rate = 0.0f;
    settings().raw = false;
    settings().wb_mode = 3;  // sRGB D65: a colour model and a temperature
    settings().wb_temp = 1000;
    SafeLogCapture log;
    capture_ = make(stream_);
    ASSERT_TRUE(updateUntil(*capture_, stream_, [&] { return log_->frameCount() >= 1; })) << log.dump();
    const std::vector<double> rates = values("frame_rate");
    ASSERT_FALSE(rates.empty());
    // 60 / 1.2 = 50. The comparison allows a small difference because the rate is the result of
    // floating-point division.
    EXPECT_NEAR(rates.front(), 50.0, 1e-3);  // the stand-in's fastest is 60 frames per second
    // Written back through the parameter block by an update after the camera thread stored it,
    // which the first frame may overtake.
    ASSERT_TRUE(updateUntil(*capture_, stream_, [&] { return settings().capture_rate != 0.0f; }));
    EXPECT_NEAR(settings().capture_rate, 50.0f, 1e-3f);
    EXPECT_EQ(values("gamma"), std::vector<double>{200});  // colour images get the gamma
    // The temperature is clamped into the camera's range for the camera only.
    EXPECT_EQ(values("color_temperature"), std::vector<double>{3000});
    EXPECT_EQ(settings().wb_temp, 1000);
    EXPECT_EQ(log_->frames().front().format, VideoCaptureFormat::rgb);
    // Colour images carry three bytes per pixel, so a row of 64 pixels is compared as 192 bytes.
    EXPECT_TRUE(TestUtil::is_fake_pattern(log_->frames().front().planes[0], 64 * 3, 48));
}

TEST_F(UeyeSource, ASlaveWithoutAFrameTimeRangeSetsNoTimeOutAndNoEndlessRate) {
    addCamera("4103000001", 3, 64, 48);
    fail("is_GetFrameTimeRange", -1, 0, -1);
    settings().capture_rate = 0.0f;
    settings().trigger_mode = 2;
    settings().use_auto_exposure = false;  // raw images: no camera white balance either
    SafeLogCapture log;
    capture_ = make(stream_);
    // Capturing still starts: a frame time range that cannot be read costs a warning, not the
    // camera.
    ASSERT_TRUE(updateUntil(*capture_, stream_, [&] { return capture_->capturing(); })) << log.dump();
    EXPECT_EQ(log.count("Failed to get framerate", "warn"), 1) << log.dump();
    EXPECT_TRUE(values("timeout").empty());
    EXPECT_EQ(values("trigger"), std::vector<double>{0x1002});
    // A rate of zero is otherwise replaced by one derived from the camera's maximum. With no range
    // to derive it from, the zero is passed on as it is, rather than an infinite rate from a
    // division by zero.
    EXPECT_EQ(values("frame_rate"), std::vector<double>{0.0});
    EXPECT_EQ(values("auto:34820"), std::vector<double>{0.0});  // auto white balance off for raw
    EXPECT_EQ(values("exposure"), std::vector<double>{10.0});   // the manual exposure is sent
}

TEST_F(UeyeSource, AnEmptySerialOpensNothingAndSaysNothing) {
    addCamera("4103000001", 3, 64, 48);
    settings().serial.clear();
    SafeLogCapture log;
    capture_ = make(stream_);
    // That nothing happens cannot be waited for, so the source's thread gets a fixed 100 ms in
    // which it could have gone wrong.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    capture_->update({}, stream_);
    EXPECT_FALSE(capture_->capturing());
    // Not even the number of cameras is asked for, so an empty serial stops the source before its
    // search.
    EXPECT_EQ(calls("is_GetNumberOfCameras"), 0);
    EXPECT_EQ(log.count("", "error"), 0) << log.dump();
}

TEST_F(UeyeSource, TheBrightnessReferenceFromAPlugInReachesTheCamera) {
    addCamera("4103000001", 3, 64, 48);
    capture_ = make(stream_);
    ASSERT_TRUE(updateUntil(*capture_, stream_, [&] { return capture_->capturing(); }));
    // Set while the source is running, so the value has to reach the camera thread without a
    // restart.
    capture_->setCaptureParameter(77);
    ASSERT_TRUE(updateUntil(*capture_, stream_, [&] {
        const std::vector<double> v = values("auto:32768");
        return !v.empty() && v.back() == 77.0;
    }));
    // The camera thread's block reaches the settings at a later update.
    EXPECT_TRUE(updateUntil(*capture_, stream_, [&] { return settings().brightness_reference == 77; }))
        << settings().brightness_reference;
}

TEST_F(UeyeSource, PanelWithoutDriverWithoutCamerasAndWithAnUnknownSerial) {
    TestUtil::ImGuiHarness gui;
    {
        // A null interface stands for a missing driver; the panel must still draw and say so.
        auto missing = VideoCaptureIds::create(&engine_, stream_, nullptr, {}, nullptr, nullptr, recordingMaker());
        gui.frame([&] { missing->drawStreamGui(stream_); });
        EXPECT_TRUE(TestUtil::drawn("No IDS driver installed")) << TestUtil::all_drawn();
        auto untransferred = VideoCaptureIds::create(
            &engine_, stream_, nullptr, {}, nullptr, nullptr,
            [](VideoCaptureFormat, int32_t, int32_t) -> std::unique_ptr<ImageTransferApi> { return nullptr; });
        // The maker returns no transfer at all, and rendering must answer with status 1 instead of
        // using the null pointer.
        EXPECT_EQ(untransferred->renderFrame(stream_).status, 1);
    }
    // Created but not started, so it holds no devices and the panel has both messages to show: the
    // serial is unknown and the list is empty.
    IdsDeviceList list = IdsDeviceList::New::create(ids_);
    settings().serial = "999";
    capture_ = make(stream_, nullptr, &list);
    gui.frame([&] { capture_->drawStreamGui(stream_); });
    EXPECT_TRUE(TestUtil::drawn("Camera not found: \"999\"")) << TestUtil::all_drawn();
    EXPECT_TRUE(TestUtil::drawn("No IDS cameras found")) << TestUtil::all_drawn();

    // The camera is added before the list starts, so the list can find it as soon as it looks.
    addCamera("4103000001", 3, 64, 48);
    list.start();
    // The devices turn up some time after the start, so the test polls for up to five seconds.
    // Should none appear, the next panel check fails.
    const Timer timer;
    while (list.devices().empty() && timer.elapsed() < 5.0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    gui.frame([&] { capture_->drawStreamGui(stream_); });
    EXPECT_FALSE(TestUtil::drawn("No IDS cameras found")) << TestUtil::all_drawn();
    // Picking the camera: the source restarts at 640 x 480, then adopts the sensor's size.
    gui.chooseComboItem(TestUtil::ImGuiHarness::idInWindow(TestUtil::ImGuiHarness::kWindowName, {"Device"}), 0,
                        "4103000001", [&] { capture_->drawStreamGui(stream_); });
    EXPECT_EQ(settings().serial, "4103000001");
    ASSERT_TRUE(updateUntil(*capture_, stream_, [&] { return log_->frameCount() >= 1; }));
    EXPECT_EQ(stream_.typeData.video.width, 64);
    EXPECT_EQ(stream_.typeData.video.height, 48);
    // The source whose maker returned null is not counted, since it did not use the recording
    // maker.
    ASSERT_GE(made_.size(), 4u);  // the driverless source's, this one's, the pick's, the sensor's
    // Counted from the end: the last two transfers are the pick's 640 wide one and then the
    // sensor's 64 wide one, however many came before.
    EXPECT_EQ(made_[made_.size() - 2].width, 640);
    EXPECT_EQ(made_.back().width, 64);
    gui.frame([&] { capture_->drawStreamGui(stream_); });
    EXPECT_TRUE(TestUtil::drawn("Trigger Mode")) << TestUtil::all_drawn();
    // Ends the source while the local device list it points to still exists.
    capture_.reset();
}

}  // namespace
}  // namespace Mirn
