// The capture base: what the default renderFrame reports, the transfer faces, the frame cache
// hand-over, the register entry that dies with the capture, and the fatal misuse.

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <limits>
#include <thread>

#include "capture_test_support.h"
#include "generated_settings/panorama_video_settings.h"
#include "modules/video_capture/frame_cache_manager.h"
#include "modules/video_capture/video_capture.h"
#include "scene/entity_register.h"

namespace Mirn {
namespace {

// The least source: the base's defaults and a name.
class PlainCapture final : public VideoCaptureBase {
public:
    using VideoCaptureBase::VideoCaptureBase;
    const char* name() const override { return "Plain"; }
};

Config::PanoramaVideoStream stream_with_timeout(float timeoutMs) {
    Config::PanoramaVideoStream stream;
    stream.typeData.video.image_transfer.black_frame_timeout_ms = timeoutMs;
    return stream;
}

class CaptureBase : public testing::Test {
protected:
    void SetUp() override { TestUtil::ensure_render_thread(); }
    EntityRegister register_;
};

TEST_F(CaptureBase, WithoutTransferThereIsNothingToShow) {
    PlainCapture capture(3, Uuid::generate(), &register_, nullptr);
    const Config::PanoramaVideoStream stream = stream_with_timeout(200.0f);
    EXPECT_EQ(capture.imageTransfer(stream), nullptr);
    EXPECT_EQ(capture.imageTransferThreadedApi(), nullptr);
    const RenderFrameResult r = capture.renderFrame(stream);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.frameRate, 0.0f);
    EXPECT_EQ(r.lastValidTimestamp, 0u);
    EXPECT_EQ(r.temperature, 0.0f);
}

TEST_F(CaptureBase, TransferFacesAreTheSameObject) {
    auto owned = std::make_unique<TestUtil::RecordingTransfer>(VideoCaptureFormat::rgb, 4, 2);
    TestUtil::RecordingTransfer* transfer = owned.get();
    PlainCapture capture(1, Uuid::generate(), &register_, std::move(owned));
    const Config::PanoramaVideoStream stream;
    EXPECT_EQ(capture.imageTransfer(stream), static_cast<ImageTransferApi*>(transfer));
    EXPECT_EQ(capture.imageTransferThreadedApi(), static_cast<ImageTransferThreadedApi*>(transfer));
    capture.setImageTransfer(nullptr);
    EXPECT_EQ(capture.imageTransfer(stream), nullptr);
    EXPECT_EQ(capture.imageTransferThreadedApi(), nullptr);
}

TEST_F(CaptureBase, Ids) {
    Uuid id;
    ASSERT_TRUE(Uuid::parse("00112233-4455-6677-8899-aabbccddeeff", &id));
    PlainCapture capture(-7, id, &register_, nullptr);
    EXPECT_EQ(capture.streamId(), -7);
    EXPECT_EQ(capture.captureId(), id);
    EXPECT_EQ(capture.captureIndex(), 0xff);
    EXPECT_STREQ(capture.name(), "Plain");
    capture.setCaptureParameter(5);
}

TEST_F(CaptureBase, DestructionLeavesTheRegisterAtOnce) {
    const Uuid id = Uuid::generate();
    const Uuid other = Uuid::generate();
    auto capture = std::make_unique<PlainCapture>(0, id, &register_, nullptr);
    PlainCapture neighbour(1, other, &register_, nullptr);
    register_.registerVideoCapture(id, capture.get());
    register_.registerCapture(id, nullptr);
    register_.registerVideoCapture(other, &neighbour);
    ASSERT_EQ(register_.findVideoCapture(id), capture.get());
    capture.reset();
    EXPECT_EQ(register_.findVideoCapture(id), nullptr);
    EXPECT_EQ(register_.getVideoCaptures(), std::vector<VideoCaptureBase*>{&neighbour});
}

TEST_F(CaptureBase, FrameCacheManagerCopiesOutliveReplacement) {
    TestUtil::CountingRecorder recorder;
    PlainCapture capture(9, Uuid::generate(), &register_, nullptr);
    EXPECT_EQ(capture.frameCacheManager(), nullptr);
    auto manager = std::make_shared<FrameCacheManager>(FrameCacheManager::create(&recorder));
    capture.setFrameCacheManager(manager);
    std::shared_ptr<FrameCacheManager> held = capture.frameCacheManager();
    EXPECT_EQ(held, manager);
    manager.reset();
    capture.setFrameCacheManager(nullptr);
    // A capture thread's copy keeps the manager alive for the frame it is pushing.
    ASSERT_TRUE(held && held->isValid());
    Frame frame;
    frame.width = 2;
    frame.height = 1;
    FrameMetadataOption none;
    held->pushFrame(frame, capture.streamId(), none);
    ASSERT_EQ(recorder.rawFrames().size(), 1u);
    EXPECT_EQ(recorder.rawFrames()[0].streamId, 9);
    EXPECT_EQ(capture.frameCacheManager(), nullptr);
}

TEST_F(CaptureBase, FrameCacheManagerConcurrentSetAndGet) {
    TestUtil::CountingRecorder recorder;
    PlainCapture capture(0, Uuid::generate(), &register_, nullptr);
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            auto copy = capture.frameCacheManager();
            if (copy) {
                EXPECT_TRUE(copy->isValid());
            }
        }
    });
    for (int i = 0; i < 2000; ++i) {
        capture.setFrameCacheManager(std::make_shared<FrameCacheManager>(FrameCacheManager::create(&recorder)));
    }
    stop = true;
    reader.join();
}

TEST(FrameCacheManagerTest, ForwardsPayloadAndCodedFrames) {
    TestUtil::CountingRecorder recorder;
    FrameCacheManager invalid;
    EXPECT_FALSE(invalid.isValid());
    FrameMetadataOption none;
    Frame frame;
    frame.width = 8;
    frame.height = 4;
    invalid.pushFrame(frame, 1, none);  // nothing happens

    FrameCacheManager manager = FrameCacheManager::create(&recorder);
    ASSERT_TRUE(manager.isValid());
    manager.setEntityId("front");
    EXPECT_EQ(manager.entityId(), "front");
    FrameMetadata m;
    m.payload = {1, 2, 3};
    m.frameNumber = 77;
    FrameMetadataOption withPayload = FrameMetadataOption::some(m);
    manager.pushFrame(frame, 4, withPayload);
    EXPECT_FALSE(withPayload.hasValue());  // consumed
    EXPECT_TRUE(withPayload.value.payload.empty());
    manager.pushFrame(frame, 5, none);
    const uint8_t coded[] = {0, 0, 0, 1, 0x65};
    manager.pushCodedFrame(RawCodedFrame{coded, 5}, 2, 6);

    const auto raw = recorder.rawFrames();
    ASSERT_EQ(raw.size(), 2u);
    EXPECT_EQ(raw[0].width, 8);
    EXPECT_EQ(raw[0].streamId, 4);
    EXPECT_TRUE(raw[0].hasMetadata);
    EXPECT_EQ(raw[0].payload, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_FALSE(raw[1].hasMetadata);
    const auto codedFrames = recorder.codedFrames();
    ASSERT_EQ(codedFrames.size(), 1u);
    EXPECT_EQ(codedFrames[0].bytes, (std::vector<uint8_t>{0, 0, 0, 1, 0x65}));
    EXPECT_EQ(codedFrames[0].codec, 2);
    EXPECT_EQ(codedFrames[0].streamId, 6);
    manager.destroy();
    EXPECT_FALSE(manager.isValid());
}

TEST(CaptureBaseDeath, DestroyedOffTheRenderThread) {
    EXPECT_EXIT(
        {
            auto capture = std::make_unique<PlainCapture>(0, Uuid::generate(), nullptr, nullptr);
            std::thread([&] {
                set_thread_info("not render", kThreadWorker);
                capture.reset();
            }).join();
        },
        testing::KilledBySignal(SIGTRAP), "Assertion failed");
}

TEST(CaptureBaseDeath, CommandOutsideTheEnumeration) {
    for (CaptureCommand c : {CaptureCommand::none, CaptureCommand::stop, CaptureCommand::start, CaptureCommand::pause}) {
        require_valid_capture_command(c);
    }
    EXPECT_EXIT(require_valid_capture_command(static_cast<CaptureCommand>(4)), testing::KilledBySignal(SIGTRAP),
                "Invalid enum value");
}

// The default renderFrame over a real transfer with its GPU drop detector.
class CaptureBaseGl : public TestUtil::TransferTest {
protected:
    EntityRegister register_;
};

TEST_F(CaptureBaseGl, RenderFrameFollowsTheTimeOutAndTheDetector) {
    auto owned = make(VideoCaptureFormat::rgb, 8, 8);
    ASSERT_NE(owned, nullptr);
    ImageTransfer* transfer = owned.get();
    ASSERT_NE(transfer->gpuDropDetector(), nullptr);
    PlainCapture capture(0, Uuid::generate(), &engine_.entityRegister(), std::move(owned));

    // No frame yet: the interval estimate is not positive, so the rate is 0, never infinite.
    RenderFrameResult r = capture.renderFrame(stream_with_timeout(200.0f));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.frameRate, 0.0f);
    EXPECT_EQ(r.temperature, -1.0f);

    // Frames every 20 ms: the rate follows the transfer's own estimate. The estimate grows with
    // the time since the last frame once that passes the average: the rate lies between the
    // estimates read around renderFrame (which reads the clock itself, however late a loaded
    // machine runs it).
    ImageTransferSettings settings;
    for (int i = 0; i < 12; ++i) {
        Frame* buffer = transfer->nextBuffer();
        ASSERT_NE(buffer, nullptr);
        for (int32_t row = 0; row < 8; ++row) {
            std::fill_n(buffer->planes[0] + row * buffer->strides[0], 24, static_cast<uint8_t>(i * 20));
        }
        transfer->submitFrame({});
        transfer->update(settings, time_now_s());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const float before = transfer->frameInterval(time_now_s());
    r = capture.renderFrame(stream_with_timeout(0.0f));
    const float after = transfer->frameInterval(time_now_s());
    ASSERT_GT(before, 0.0f);
    ASSERT_GT(after, 0.0f);
    EXPECT_EQ(r.status, 0);
    EXPECT_LE(r.frameRate, 1.0f / before * 1.0001f);
    EXPECT_GE(r.frameRate, 1.0f / after * 0.9999f);
    EXPECT_GT(r.frameRate, 10.0f);
    EXPECT_LT(r.frameRate, 60.0f);
    EXPECT_EQ(r.lastValidTimestamp, transfer->gpuDropDetector()->lastChangeNs());
    EXPECT_EQ(r.temperature, -1.0f);

    struct Case {
        float timeoutMs;
        int32_t status;
    };
    for (const Case& c : {Case{-1.0f, 1}, Case{-0.001f, 1}, Case{0.0f, 0}, Case{500.0f, 0},
                          Case{std::numeric_limits<float>::quiet_NaN(), 0}}) {
        SCOPED_TRACE(c.timeoutMs);
        r = capture.renderFrame(stream_with_timeout(c.timeoutMs));
        EXPECT_EQ(r.status, c.status);
        if (c.status == 1) {
            EXPECT_EQ(r.frameRate, 0.0f);
            EXPECT_EQ(r.lastValidTimestamp, 0u);
            EXPECT_EQ(r.temperature, 0.0f);
        }
    }
}

}  // namespace
}  // namespace Mirn
