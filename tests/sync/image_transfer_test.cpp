// The hand-over itself: which submitted frame each update shows, the delay ring, size changes,
// timing and status, and a real producer thread feeding a render loop.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "graphics/log_capture.h"
#include "scene/entity_register.h"
#include "transfer_fixture.h"

namespace Mirn {
namespace {

using F = VideoCaptureFormat;

class HandOver : public TestUtil::TransferTest {
protected:
    static constexpr int32_t kW = 4;
    static constexpr int32_t kH = 2;
    void SetUp() override {
        TransferTest::SetUp();
        settings_.black_frame_timeout_ms = -1.0f;
        transfer_ = make(F::mono8, kW, kH);
    }
    void TearDown() override {
        transfer_.reset();
        TransferTest::TearDown();
    }
    // Submits a grey picture of `value` with `value` as its frame number.
    bool submit(uint8_t value) {
        const TestUtil::TestPicture picture(F::mono8, kW, kH, [&](size_t) { return value; });
        FrameMetadata m;
        m.frameNumber = value;
        return push(*transfer_, picture.frame, FrameMetadataOption::some(m));
    }
    // The grey value shown, or -1 when update took no frame.
    int shown() {
        if (!transfer_->update(settings_, 1e9)) return -1;
        return read_rgba(transfer_->texture(settings_, 0))[0];
    }

    ImageTransferSettings settings_;
    std::unique_ptr<ImageTransfer> transfer_;
};

TEST_F(HandOver, EachUpdateShowsTheNewestOfAtMostTwoWaitingFrames) {
    struct Case {
        const char* what;
        std::vector<uint8_t> submitted;
        int shown;
    };
    const Case cases[] = {
        {"none", {}, -1},
        {"one", {10}, 10},
        {"two: the newer", {20, 21}, 21},
        {"three: the first dropped, the third shown", {30, 31, 32}, 32},
        {"five", {40, 41, 42, 43, 44}, 44},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint8_t v : c.submitted) ASSERT_TRUE(submit(v));
        EXPECT_EQ(shown(), c.shown);
        if (c.shown >= 0) {
            EXPECT_EQ(transfer_->lastUploadedMetadata().value.frameNumber, c.shown);
        }
        EXPECT_EQ(shown(), -1);  // nothing new
    }
}

TEST_F(HandOver, DelayRingPassesFramesOnLate) {
    settings_.delay_frames = 3;
    EXPECT_EQ(shown(), -1);  // the ring length takes effect at the next buffer
    // With three buffers the first two frames pass at once, then every submission passes the
    // frame of two submissions earlier (so frames 1 and 2 appear twice).
    const int expected[] = {1, 2, 1, 2, 3, 4, 5};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(submit(static_cast<uint8_t>(i + 1)));
        EXPECT_EQ(shown(), expected[i]);
    }
    EXPECT_EQ(transfer_->status().bufferCount, 3);
    EXPECT_EQ(transfer_->status().bufferedFrames, 3);
    // Back to no delay: the ring is dropped with the frames in it.
    settings_.delay_frames = 0;
    EXPECT_EQ(shown(), -1);
    ASSERT_TRUE(submit(50));
    EXPECT_EQ(shown(), 50);
    EXPECT_EQ(transfer_->status().bufferedFrames, 0);
    // A negative count from a settings file means no delay.
    settings_.delay_frames = -2;
    ASSERT_TRUE(submit(51));
    EXPECT_EQ(shown(), 51);
}

TEST_F(HandOver, SizeChangeDropsPicturesUntilEveryBufferHasTheNewSize) {
    transfer_->requestFrameSize(pack_frame_size(8, 2));
    // Until the render thread applies it, buffers keep the old size: a new-size copy fails.
    const TestUtil::TestPicture bigger(F::mono8, 8, 2, [](size_t) { return uint8_t{90}; });
    Frame* buffer = transfer_->nextBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->width, kW);
    EXPECT_FALSE(frame_copy(bigger.frame, *buffer));
    transfer_->submitFrame({});
    transfer_->update(settings_, 1e9);
    EXPECT_EQ(transfer_->width(), 8);
    EXPECT_EQ(transfer_->texture(settings_, 0).size(), (Vec2i{8, 2}));
    // The slots still have the old size: each costs one dropped picture.
    int dropped = 0;
    int shownValue = -1;
    for (int i = 0; i < 6 && shownValue != 90; ++i) {
        if (!push(*transfer_, bigger.frame)) ++dropped;
        const bool took = transfer_->update(settings_, 1e9);
        if (took) shownValue = read_rgba(transfer_->texture(settings_, 0))[0];
    }
    EXPECT_EQ(shownValue, 90);
    EXPECT_GE(dropped, 1);
    EXPECT_LE(dropped, 3);
}

TEST_F(HandOver, AskingTwiceForABufferIsTheCallersErrorNotAnAbort) {
    TestUtil::CountingLogCapture log;
    ASSERT_NE(transfer_->nextBuffer(), nullptr);
    EXPECT_EQ(transfer_->nextBuffer(), nullptr);
    EXPECT_EQ(log.countErrors("asked for again"), 1);
    transfer_->submitFrame({});
    // Submitting with no buffer taken is refused as well.
    transfer_->submitFrame({});
    EXPECT_EQ(log.countErrors("without a buffer"), 1);
    EXPECT_NE(shown(), -1);
}

TEST_F(HandOver, TimingFlagsAndStatus) {
    ImageTransferStatus status = transfer_->status();
    EXPECT_FALSE(status.hasUploaded);
    ASSERT_NE(status.history, nullptr);
    EXPECT_EQ(status.history->lock()->count, FrameTimeHistory::kLength);
    EXPECT_EQ(transfer_->takeNewFrameFlag(), 0);
    ASSERT_TRUE(submit(1));
    ASSERT_TRUE(submit(2));
    ASSERT_TRUE(submit(3));
    // Two frames still wait (R2 set): the flag stays raised after it is taken.
    EXPECT_EQ(transfer_->takeNewFrameFlag(), 3);
    EXPECT_EQ(transfer_->takeNewFrameFlag(), 1);
    const double submitted = transfer_->lastFrameTime();
    EXPECT_EQ(status.history->lock()->last(), submitted);
    EXPECT_EQ(shown(), 3);
    EXPECT_TRUE(transfer_->status().hasUploaded);
    EXPECT_EQ(transfer_->lastUploadTime(), submitted);
    // A long pause (beyond ten average intervals) means the input stalled.
    EXPECT_GT(transfer_->frameInterval(submitted), -1.0f);
    EXPECT_EQ(transfer_->frameInterval(submitted + 1e6), -1.0f);
}

TEST_F(HandOver, FrameGroupCoherenceWaitsForTheMaster) {
    settings_.frame_group_coherence_active = true;
    // A master id that names no capture: t is 0 and never changes, so the transfer never updates.
    settings_.frame_group_coherence_master_uuid = Uuid::generate();
    ASSERT_TRUE(submit(5));
    EXPECT_EQ(shown(), -1);
    EXPECT_EQ(shown(), -1);
    // The master registered: the transfer follows the master's submissions.
    std::unique_ptr<ImageTransfer> master = make(F::mono8, kW, kH);
    engine_.entityRegister().registerCapture(settings_.frame_group_coherence_master_uuid, master.get());
    const TestUtil::TestPicture picture(F::mono8, kW, kH, [](size_t) { return uint8_t{1}; });
    ASSERT_TRUE(push(*master, picture.frame));
    EXPECT_EQ(shown(), 5);
    ASSERT_TRUE(submit(6));
    EXPECT_EQ(shown(), -1);  // the master has not submitted again
    engine_.entityRegister().unregisterCapture(settings_.frame_group_coherence_master_uuid);
}

TEST_F(HandOver, ProducerThreadFeedsTheRenderLoopWithMetadataPerFrame) {
    // The capture thread submits 200 numbered frames as fast as it can, never waiting; the
    // render loop uploads whatever is newest. Every uploaded picture carries its own metadata.
    // Halfway the capture thread lets the render loop take one upload first: a loaded machine
    // that held the loop for the whole 40 ms of submissions left it a single upload, the last.
    constexpr int kFrames = 200;
    std::atomic<bool> done{false};
    std::atomic<int> copies{0};
    std::atomic<int> uploads{0};
    std::thread capture([&] {
        for (int i = 1; i <= kFrames; ++i) {
            if (submit(static_cast<uint8_t>(i))) copies.fetch_add(1);
            if (i == kFrames / 2) TestUtil::wait_for([&] { return uploads.load() > 0; }, 30);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        done = true;
    });
    int last = 0;
    bool consistent = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (last != kFrames && std::chrono::steady_clock::now() < deadline) {
        const int value = shown();
        if (value < 0) continue;
        uploads.fetch_add(1);
        const FrameMetadataOption m = transfer_->lastUploadedMetadata();
        if (!m.hasValue() || m.value.frameNumber != value || value <= last) consistent = false;
        last = value;
    }
    capture.join();
    EXPECT_EQ(copies.load(), kFrames);
    EXPECT_EQ(last, kFrames);
    EXPECT_GT(uploads.load(), 1);
    EXPECT_TRUE(consistent);
}

}  // namespace
}  // namespace Mirn
