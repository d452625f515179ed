// libFuzzer target of the GVSP frame assembly: any sequence of stream datagrams is assembled or
// refused; the two frame buffers stay the two buffers, equal in size, within the frame cap, and
// the counters never exceed what the frame can hold.
// Input: pixel format byte, acceptable-ratio byte, then length-prefixed datagrams.

#include <cstdint>

#include "fuzz/gige_fuzz_input.h"
#include "modules/video_capture/gig_e_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Mirn;
    if (size < 2) return 0;
    GigEStreamShared shared;
    shared.pixelFormat = data[0] % kVideoCaptureFormatCount;
    shared.completionSettings.lock()->acceptableIssueRatio = float(data[1]) / 255.0f;
    shared.framePacketCounts.lock()->active = (data[1] & 1) != 0;
    GigEStreamReceiveState state(&shared);
    FuzzInput::for_each_datagram(data + 2, size - 2, [&](const uint8_t* d, int32_t n) {
        gig_e_stream_receive(state, d, n);
        GigEFrameBuffer* other = state.current == &state.first ? &state.second : &state.first;
        if (state.current != &state.first && state.current != &state.second) __builtin_trap();
        if (shared.readyBuffer != other) __builtin_trap();
        if (state.first.bytes.size() != state.second.bytes.size()) __builtin_trap();
        if (int64_t(state.first.bytes.size()) > kGigEMaxFrameBytes) __builtin_trap();
        if (shared.framePacketCounts.lock()->blocks.size() > kGigEPacketHistoryBlocks + 1) __builtin_trap();
    });
    return 0;
}
