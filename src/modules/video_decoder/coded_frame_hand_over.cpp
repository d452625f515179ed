/*
 * Passes coded frames through one slot under a mutex. hasFrame_ marks a frame still in the slot,
 * while pending_ also covers one being decoded. Each take that returns true must be followed by
 * finish, or givers wait out their timeouts.
 */
#include "modules/video_decoder/coded_frame_hand_over.h"

#include <algorithm>

namespace Mirn {

bool CodedFrameHandOver::put(CodedFrame&& frame, int32_t timeoutMs) {
    std::unique_lock lock(mutex_);
    finished_.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)), [&] { return !pending_.load(); });
    // Also true while the previous frame is merely being decoded; lost_ does not grow then.
    const bool replaced = pending_.load();
    store(std::move(frame));
    lock.unlock();
    wakeUp_.notify_one();
    return replaced;
}

bool CodedFrameHandOver::putWhenFree(CodedFrame& frame, int32_t timeoutMs) {
    std::unique_lock lock(mutex_);
    if (!finished_.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)), [&] { return !pending_.load(); })) {
        return false;
    }
    store(std::move(frame));
    lock.unlock();
    wakeUp_.notify_one();
    return true;
}

CodedFrameHandOver::TryResult CodedFrameHandOver::tryPut(CodedFrame&& frame) {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) {
        // Counted without the mutex, hence the atomic.
        lost_.fetch_add(1);
        return TryResult::Busy;
    }
    const bool replaced = pending_.load();
    store(std::move(frame));
    lock.unlock();
    wakeUp_.notify_one();
    return replaced ? TryResult::Replaced : TryResult::Stored;
}

void CodedFrameHandOver::store(CodedFrame&& frame) {
    // With A taken and unfinished, storing B loses nothing; storing C over B counts one.
    if (hasFrame_) lost_.fetch_add(1);
    frame_ = std::move(frame);
    frame.data.clear();
    frame.metadata = FrameMetadataOption::none();
    hasFrame_ = true;
    pending_.store(true);
}

bool CodedFrameHandOver::take(CodedFrame& out, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    wakeUp_.wait_for(lock, wait, [&] { return hasFrame_ || woken_; });
    // A wake that came before the wait is still seen here, once.
    woken_ = false;
    if (!hasFrame_) return false;
    hasFrame_ = false;
    out = std::move(frame_);
    frame_ = CodedFrame{};
    if (out.data.empty()) {
        // The caller skips finish after false, so the flag is cleared here.
        pending_.store(false);
        lock.unlock();
        finished_.notify_all();
        return false;
    }
    return true;
}

void CodedFrameHandOver::finish() {
    {
        std::lock_guard lock(mutex_);
        pending_.store(hasFrame_);
        // A frame stored during decoding keeps givers waiting.
        if (hasFrame_) return;
    }
    finished_.notify_all();
}

void CodedFrameHandOver::wake() {
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    wakeUp_.notify_all();
}

}  // namespace Mirn
