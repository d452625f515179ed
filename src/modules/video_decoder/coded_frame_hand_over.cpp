#include "modules/video_decoder/coded_frame_hand_over.h"

#include <thread>

#include "utils/timer.h"

namespace Mirn {

bool CodedFrameHandOver::put(CodedFrame&& frame, int32_t timeoutMs) {
    const double limitMs = timeoutMs < 0 ? 0.0 : static_cast<double>(timeoutMs);
    const Timer timer;
    while (pending_.load() && timer.elapsedMs() < limitMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const bool replaced = pending_.load();
    {
        std::lock_guard lock(mutex_);
        store(std::move(frame));
    }
    wakeUp_.notify_one();
    return replaced;
}

CodedFrameHandOver::TryResult CodedFrameHandOver::tryPut(CodedFrame&& frame) {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return TryResult::Busy;
    const bool replaced = pending_.load();
    store(std::move(frame));
    lock.unlock();
    wakeUp_.notify_one();
    return replaced ? TryResult::Replaced : TryResult::Stored;
}

void CodedFrameHandOver::store(CodedFrame&& frame) {
    frame_ = std::move(frame);
    frame.data.clear();
    frame.metadata = FrameMetadataOption::none();
    hasFrame_ = true;
    pending_.store(true);
}

bool CodedFrameHandOver::take(CodedFrame& out, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    wakeUp_.wait_for(lock, wait, [&] { return hasFrame_ || woken_; });
    woken_ = false;
    if (!hasFrame_) return false;
    hasFrame_ = false;
    out = std::move(frame_);
    frame_ = CodedFrame{};
    if (out.data.empty()) {
        pending_.store(false);
        return false;
    }
    return true;
}

void CodedFrameHandOver::finish() {
    std::lock_guard lock(mutex_);
    pending_.store(hasFrame_);
}

void CodedFrameHandOver::wake() {
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    wakeUp_.notify_all();
}

}  // namespace Mirn
