#pragma once
// The hand-over of coded frames from capture threads to a decoder's thread, shared by every
// decoder: one waiting frame under one mutex, a pending flag, and two condition variables: the
// decode thread waits on one for a frame, the giving side on the other for the flag to clear.
// The pending flag stays set from the moment a frame is handed over until the decode thread has
// finished with it, so `put` waits for the decoder, not just for the slot; it wakes as soon as
// the decoder finishes, so a stream fed as fast as it decodes loses no time between frames.
//
// Threads: put/tryPut from any capture thread; take/finish/wake from the decode thread (wake
// also from the owner when it stops the thread). Every wait is bounded.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "modules/video_decoder/decoder.h"

namespace Mirn {

// How long a decode thread waits for a frame before it looks at its other work.
inline constexpr auto kHandOverTakeWait = std::chrono::milliseconds(100);
// Pictures dropped while a stream starts up are expected; later drops are worth a warning.
inline constexpr double kHandOverQuietStartSeconds = 5.0;

class CodedFrameHandOver {
public:
    // Waits up to timeoutMs (negative: 0) for the pending flag to clear, then
    // stores the frame, replacing one still waiting. True when a pending frame was replaced
    // (the decoder did not keep up).
    bool put(CodedFrame&& frame, int32_t timeoutMs);
    // Waits up to timeoutMs for the pending flag to clear and only then stores the frame (true);
    // false, with the frame untouched, when the decoder is still busy.
    bool putWhenFree(CodedFrame& frame, int32_t timeoutMs);

    enum class TryResult { Stored, Replaced, Busy };
    // One try-lock: Busy when the decode thread holds the lock (the frame is dropped).
    TryResult tryPut(CodedFrame&& frame);

    // Decode thread: waits up to `wait` for a pending frame and moves it out (true). The pending
    // flag stays set until finish(). A pending flag without a frame (an empty frame) is cleared
    // and gives false.
    bool take(CodedFrame& out, std::chrono::milliseconds wait);
    // Decode thread: the taken frame is done with; `put` may go on (the flag stays set when a
    // newer frame arrived meanwhile).
    void finish();
    // Wakes a waiting decode thread at once (on shutdown, or when something else it waits for
    // changed); its take() then returns false.
    void wake();

    bool pending() const { return pending_.load(); }
    // Frames that never reached the decode thread: replaced while they waited, or refused by a
    // busy tryPut.
    uint64_t lost() const { return lost_.load(); }

private:
    void store(CodedFrame&& frame);  // with the mutex held

    std::mutex mutex_;  // "DecodeThreadShared::frameAndMetadata"
    std::condition_variable wakeUp_;
    std::condition_variable finished_;  // the pending flag cleared
    CodedFrame frame_;
    bool hasFrame_ = false;
    bool woken_ = false;
    std::atomic<bool> pending_{false};
    std::atomic<uint64_t> lost_{0};
};

}  // namespace Mirn
