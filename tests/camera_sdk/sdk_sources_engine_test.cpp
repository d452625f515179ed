// The Arena and uEye sources as the program makes them: through the capture factory of an engine
// whose library manager loaded the stand-in SDKs (or found none), with the engine's own image
// transfers on a GL context.

#include <gtest/gtest.h>

#include "camera_sdk/sdk_source_support.h"
#include "gui/imgui_harness.h"
#include "modules/video_capture/drawn_text.h"
#include "modules/video_capture/stream_transfer_settings.h"
#include "modules/video_capture/video_capture_factory.h"
#include "support/gl_test_context.h"
#include "sync/image_transfer_api.h"
#include "sync/image_transfer_settings.h"

namespace Mirn {
namespace {

using Kind = Config::PanoramaVideoStreamCaptureVideoType;

class SdkSourcesInEngine : public ::testing::Test {
protected:
    void SetUp() override {
        TestUtil::ensure_render_thread();
        gl_ = std::make_unique<TestUtil::GlTestContext>(64, 64);
        ASSERT_TRUE(gl_->ok()) << gl_->error();
    }
    void TearDown() override {
        engine_ = Engine();
        gl_.reset();
    }
    void makeEngine(std::vector<std::string> folders) {
        EngineConfig config;
        config.services.meshFactory = config.services.shaderFactory = true;
        config.services.libraryManager = config.services.deviceLists = true;
        config.cameraSdkFolders = std::move(folders);
        engine_ = Engine::New::createWith(config);
        ASSERT_TRUE(engine_);
    }
    Config::PanoramaVideoSettings settingsOf(Kind kind, int32_t width, int32_t height) {
        Config::PanoramaVideoSettings settings;
        Config::PanoramaVideoStream stream;
        stream.id = 5;
        stream.typeData.video.capture.impl = kind;
        stream.typeData.video.width = width;
        stream.typeData.video.height = height;
        settings.streams.push_back(stream);
        return settings;
    }

    // Runs the capture's update and its transfer's upload until a picture was uploaded (10 s at
    // the most); the transfer then, else null.
    static ImageTransferApi* uploadedTransfer(VideoCaptureBase& capture, Config::PanoramaVideoStream& stream) {
        const Timer timer;
        while (timer.elapsed() < 10.0) {
            capture.update({}, stream);
            ImageTransferApi* transfer = capture.imageTransfer(stream);
            if (transfer != nullptr && transfer->update(stream_transfer_settings(stream), time_now_s())) return transfer;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return nullptr;
    }

    std::unique_ptr<TestUtil::GlTestContext> gl_;
    Engine engine_;
};

TEST_F(SdkSourcesInEngine, WithoutTheirSdksThePanelsSaySo) {
    makeEngine({TestUtil::kFakeSdkEmptyDir});
    TestUtil::SafeLogCapture log;
    TestUtil::ImGuiHarness gui;
    const struct {
        Kind kind;
        const char* name;
        const char* panel;
    } cases[] = {
        {Kind::lucid, "Lucid (Arena)", "Lucid Arena SDK not found"},
        {Kind::ids, "IDS", "No IDS driver installed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Config::PanoramaVideoSettings settings = settingsOf(c.kind, 64, 48);
        std::unique_ptr<VideoCaptureBase> capture = instance_video_capture(engine_, 5, {}, settings);
        ASSERT_NE(capture, nullptr);
        EXPECT_STREQ(capture->name(), c.name);
        capture->update({}, settings.streams[0]);
        gui.frame([&] { capture->drawStreamGui(settings.streams[0]); });
        EXPECT_TRUE(TestUtil::drawn(c.panel)) << TestUtil::all_drawn();
    }
    EXPECT_EQ(log.count("", "error") + log.count("", "warn"), 0) << log.dump();
}

TEST_F(SdkSourcesInEngine, TheFactorysLucidSourceStreamsIntoTheEnginesTransfer) {
    makeEngine({TestUtil::kFakeArenaDir});
    TestUtil::FakeSdkLibrary arena(TestUtil::kFakeArenaDir, "libarenac.so");
    arena.call<void (*)()>("fake_arena_reset")();
    arena.call<int32_t (*)(const char*, const char*, const char*, int64_t, int64_t)>("fake_arena_add_camera")(
        "E1", "TRI032S", "10.1.1.1", 64, 48);
    Config::PanoramaVideoSettings settings = settingsOf(Kind::lucid, 64, 48);
    Config::PanoramaVideoStream& stream = settings.streams[0];
    stream.typeData.video.capture.implData.lucid.serial = "E1";
    stream.typeData.video.capture.implData.lucid.pixel_format = VideoCaptureFormat::mono8;
    std::unique_ptr<VideoCaptureBase> capture = instance_video_capture(engine_, 5, {}, settings);
    ASSERT_NE(capture, nullptr);
    ImageTransferApi* transfer = uploadedTransfer(*capture, stream);
    ASSERT_NE(transfer, nullptr);
    EXPECT_EQ(transfer->width(), 64);
    EXPECT_EQ(transfer->height(), 48);
    capture.reset();
    arena.call<void (*)()>("fake_arena_reset")();
}

TEST_F(SdkSourcesInEngine, TheFactorysUeyeSourceStreamsIntoTheEnginesTransfer) {
    makeEngine({TestUtil::kFakeUeyeDir});
    TestUtil::FakeSdkLibrary ueye(TestUtil::kFakeUeyeDir, "libueye_api.so");
    ueye.call<void (*)()>("fake_ueye_reset")();
    ueye.call<int32_t (*)(const char*, uint32_t, uint32_t, uint32_t)>("fake_ueye_add_camera")("U1", 9, 64, 48);
    Config::PanoramaVideoSettings settings = settingsOf(Kind::ids, 64, 48);
    Config::PanoramaVideoStream& stream = settings.streams[0];
    stream.typeData.video.capture.implData.ids.serial = "U1";
    stream.typeData.video.capture.implData.ids.capture_rate = 30.0f;
    std::unique_ptr<VideoCaptureBase> capture = instance_video_capture(engine_, 5, {}, settings);
    ASSERT_NE(capture, nullptr);
    EXPECT_NE(uploadedTransfer(*capture, stream), nullptr);
    capture.reset();
    ueye.call<void (*)()>("fake_ueye_reset")();
}

}  // namespace
}  // namespace Mirn
