#pragma once
// A counter that a consumer can sleep on: producers bump it from any thread, a consumer waits
// until it differs from the value it last saw. Frame hand-overs count their pictures with one;
// render_wake() is the program's one counter of "something new to show" (a picture, a window
// event), which the render loop sleeps on while the station is idle. A bump that arrives between
// a consumer's read and its wait is not lost: the wait compares against the value read.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Mirn {

class WakeCounter {
public:
    void notify() {
        {
            std::lock_guard lock(mutex_);
            counter_.fetch_add(1);
        }
        changed_.notify_all();
    }
    int32_t count() const { return counter_.load(); }
    int32_t exchange(int32_t value) { return counter_.exchange(value); }
    // True when the counter differs from `seen` within the time-out.
    template <typename Duration>
    bool waitForChange(int32_t seen, Duration timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return counter_.load() != seen; });
    }

private:
    std::atomic<int32_t> counter_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
};

// Bumped whenever the station has something new to show: a source delivered a picture, the
// window received input or must be redrawn. Any thread.
WakeCounter& render_wake();

}  // namespace Mirn
