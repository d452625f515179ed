/*
 * Checks the hand-over of coded frames between a feeding side, which calls put or tryPut, and a
 * decoding side, which calls take and then finish. One frame may wait while another is being
 * decoded, and a newer frame replaces the waiting one, which then counts as lost. A frame stays
 * pending from put until finish, not just until take. The timing checks use bounds well away from
 * the real waits, so a slow machine does not fail them.
 */
#include "modules/video_decoder/coded_frame_hand_over.h"

#include <gtest/gtest.h>

#include <thread>

#include "utils/timer.h"

namespace Mirn {
namespace {

// Fills the data with one repeated byte, so a test can tell from data[0] which frame came out. The
// size must stay above zero for that: take drops an empty frame.
CodedFrame frame_of(uint8_t byte, int32_t size = 4) {
    CodedFrame f;
    f.data.assign(static_cast<size_t>(size), byte);
    return f;
}

TEST(CodedFrameHandOver, ZeroTimeOutReplacesAPendingFrameAtOnce) {
    CodedFrameHandOver handOver;
    EXPECT_FALSE(handOver.put(frame_of(1), 0));
    const Timer timer;
    // The result tells whether a waiting frame was thrown away: false for the first put into an
    // empty hand-over, true here because frame 1 was never taken.
    EXPECT_TRUE(handOver.put(frame_of(2), 0));
    EXPECT_LT(timer.elapsedMs(), 50.0);
    EXPECT_EQ(handOver.lost(), 1u) << "the first never reached the decoder";
    CodedFrame taken;
    ASSERT_TRUE(handOver.take(taken, std::chrono::milliseconds(10)));
    EXPECT_EQ(taken.data[0], 2);
}

TEST(CodedFrameHandOver, NegativeTimeOutCountsAsZero) {
    CodedFrameHandOver handOver;
    handOver.put(frame_of(1), 0);
    const Timer timer;
    EXPECT_TRUE(handOver.put(frame_of(2), -1000));
    EXPECT_LT(timer.elapsedMs(), 50.0);
}

TEST(CodedFrameHandOver, PutWaitsForTheDecoderToFinish) {
    CodedFrameHandOver handOver;
    handOver.put(frame_of(1), 0);
    CodedFrame taken;
    ASSERT_TRUE(handOver.take(taken, std::chrono::milliseconds(10)));
    EXPECT_TRUE(handOver.pending());  // still being decoded
    const Timer timer;  // before the decoder's 40 ms begin, however late this thread runs again
    std::thread decoder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        handOver.finish();
    });
    // False means nothing was replaced: finish came after about 40 ms, long before the 2000 ms
    // limit.
    EXPECT_FALSE(handOver.put(frame_of(2), 2000));
    EXPECT_GE(timer.elapsedMs(), 30.0);
    // The thread uses handOver by reference, so it must end before handOver is destroyed.
    decoder.join();
}

TEST(CodedFrameHandOver, ThreeTriesWhileBusyLeaveTheLastPending) {
    CodedFrameHandOver handOver;
    handOver.put(frame_of(1), 0);
    CodedFrame taken;
    ASSERT_TRUE(handOver.take(taken, std::chrono::milliseconds(10)));
    EXPECT_EQ(handOver.tryPut(frame_of(2)), CodedFrameHandOver::TryResult::Replaced);
    EXPECT_EQ(handOver.tryPut(frame_of(3)), CodedFrameHandOver::TryResult::Replaced);
    EXPECT_EQ(handOver.tryPut(frame_of(4)), CodedFrameHandOver::TryResult::Replaced);
    // 2 waited beside the frame being decoded and 3 replaced it; only 2 and 3 are lost.
    EXPECT_EQ(handOver.lost(), 2u);
    // Ends frame 1 only. Frame 4 arrived during its decoding and must survive this call.
    handOver.finish();
    EXPECT_TRUE(handOver.pending()) << "a newer frame waits";
    ASSERT_TRUE(handOver.take(taken, std::chrono::milliseconds(10)));
    EXPECT_EQ(taken.data[0], 4);
    handOver.finish();
    EXPECT_FALSE(handOver.pending());
}

TEST(CodedFrameHandOver, AnEmptyFrameIsDroppedWithoutSpinning) {
    CodedFrameHandOver handOver;
    handOver.put(CodedFrame{}, 0);
    CodedFrame taken;
    // The empty frame uses up this take and clears the pending state, so the next take finds
    // nothing and has to wait.
    EXPECT_FALSE(handOver.take(taken, std::chrono::milliseconds(10)));
    EXPECT_FALSE(handOver.pending());
    const Timer timer;
    EXPECT_FALSE(handOver.take(taken, std::chrono::milliseconds(30)));
    EXPECT_GE(timer.elapsedMs(), 25.0) << "waits out its time-out instead of returning at once";
}

TEST(CodedFrameHandOver, WakeEndsAWaitAtOnce) {
    CodedFrameHandOver handOver;
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        handOver.wake();
    });
    const Timer timer;
    CodedFrame taken;
    // False although no time-out passed: a woken take returns without a frame, after about 20 ms
    // of its 5000.
    EXPECT_FALSE(handOver.take(taken, std::chrono::milliseconds(5000)));
    EXPECT_LT(timer.elapsedMs(), 2000.0);
    waker.join();
}

TEST(CodedFrameHandOver, MetadataTravelsWithItsFrame) {
    CodedFrameHandOver handOver;
    CodedFrame f = frame_of(7);
    FrameMetadata metadata;
    metadata.frameNumber = 42;
    f.metadata = FrameMetadataOption::some(metadata);
    handOver.put(std::move(f), 0);
    EXPECT_TRUE(f.data.empty()) << "the caller's frame is moved from";
    CodedFrame taken;
    ASSERT_TRUE(handOver.take(taken, std::chrono::milliseconds(10)));
    ASSERT_TRUE(taken.metadata.hasValue());
    EXPECT_EQ(taken.metadata.value.frameNumber, 42);
}

}  // namespace
}  // namespace Mirn
