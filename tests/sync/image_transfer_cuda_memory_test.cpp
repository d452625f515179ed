// The CUDA-memory transfer on a machine without CUDA: frames cycle through the three slots and go
// back to their producer exactly once, in the order the slots give them up; nothing is uploaded.

#include "sync/image_transfer_cuda_memory.h"

#include <gtest/gtest.h>

#include "sync/transfer_fixture.h"
#include "sync/triple_buffer.h"

namespace Mirn {
namespace {

class CudaMemoryTransfer : public TestUtil::TransferTest {
protected:
    // The address is made up from the id, 0x1000 for frame 1 and 0x2000 for frame 2, so this works
    // only while nothing reads from it. The callback writes into the fixture, which outlives a
    // transfer that is local to a test body.
    bool submit(ImageTransferCudaMemory& transfer, int id) {
        return transfer.submitFrame(0x1000u * static_cast<uint64_t>(id), 4, 2, 16, [this, id] { released_.push_back(id); });
    }
    std::vector<int> released_;
    ImageTransferSettings settings_;
};

TEST_F(CudaMemoryTransfer, FramesAreReleasedWhenTheirSlotIsReused) {
    ImageTransferCudaMemory transfer(engine_.transferServices());
    EXPECT_TRUE(submit(transfer, 1));
    EXPECT_TRUE(submit(transfer, 2));
    EXPECT_TRUE(submit(transfer, 3));
    // Frames 1 and 2 fill two slots, and frame 3 lands in the slot that still holds 1, whose
    // callback runs then. Frame 4 later pushes out 2 the same way, which leaves 3 and 4 for
    // releaseHeldBuffers.
    EXPECT_EQ(released_, (std::vector<int>{1})) << "frame 1 was overtaken in the back slot";
    EXPECT_FALSE(transfer.update(settings_, 0.0)) << "no CUDA device: nothing is uploaded";
    EXPECT_TRUE(submit(transfer, 4));
    EXPECT_EQ(released_, (std::vector<int>{1, 2}));
    transfer.releaseHeldBuffers();
    EXPECT_EQ(released_, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_FALSE(transfer.update(settings_, 0.0)) << "the released frame is not taken";
    // The count follows submissions, so the overtaken frames 1 and 2 are in it too.
    EXPECT_EQ(transfer.newFrameNotifier()->count(), 4);
    EXPECT_STREQ(transfer.displayName(), "CUDAMemory");
    EXPECT_FALSE(transfer.lastUploadedMetadata().hasValue());
    EXPECT_FALSE(transfer.status().hasUploaded);
}

TEST_F(CudaMemoryTransfer, DestructionGivesEveryHeldFrameBack) {
    {
        ImageTransferCudaMemory transfer(engine_.transferServices());
        submit(transfer, 1);
        submit(transfer, 2);
    }
    // Sorted because the order of release on destruction is not part of what is checked.
    std::sort(released_.begin(), released_.end());
    EXPECT_EQ(released_, (std::vector<int>{1, 2}));
    ImageTransferCudaMemory empty;
    EXPECT_FALSE(submit(empty, 3)) << "an empty transfer takes nothing";
    EXPECT_EQ(released_.back(), 3) << "and gives the frame back at once";
}

TEST(TripleBuffer, TheNewestPublishedSlotWins) {
    TripleBuffer<int> buffer;
    EXPECT_FALSE(buffer.take());
    buffer.back() = 1;
    buffer.publish();
    buffer.back() = 2;
    buffer.publish();
    ASSERT_TRUE(buffer.take());
    EXPECT_EQ(buffer.front(), 2);
    EXPECT_FALSE(buffer.take());
    buffer.back() = 3;
    buffer.publish();
    int count = 0;
    // The slot holding 3 was published and not yet taken, so without this walk the take below
    // would succeed.
    buffer.forEach([&](int&) { ++count; });
    EXPECT_EQ(count, 3);
    EXPECT_FALSE(buffer.take()) << "forEach forgets a published slot";
}

}  // namespace
}  // namespace Mirn
