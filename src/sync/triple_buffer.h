#pragma once
// Mirn::TripleBuffer: three slots in the roles back (the producer writes it), middle (the last
// completed one, not taken yet) and front (the consumer reads it), for one producer thread and
// the render thread. The role swaps and the dirty flag sit behind one mutex
// ("TripleBuffer:dirty_"), held only for the swaps: neither side ever waits for the other's work
// on a slot, and the newest completed slot always wins.

#include <mutex>

namespace Mirn {

template <typename T>
class TripleBuffer {
public:
    // Producer: the slot to fill.
    T& back() { return slots_[back_]; }
    // Producer: the back slot is complete; it becomes the middle one.
    void publish() {
        std::lock_guard lock(mutex_);
        std::swap(back_, middle_);
        dirty_ = true;
    }
    // Consumer: takes the newest completed slot to the front; false when nothing new was published.
    bool take() {
        std::lock_guard lock(mutex_);
        if (!dirty_) return false;
        std::swap(front_, middle_);
        dirty_ = false;
        return true;
    }
    // Consumer: the slot last taken.
    T& front() { return slots_[front_]; }
    // Applies f to all three slots under the lock and forgets a published slot not yet taken.
    template <typename F>
    void forEach(F&& f) {
        std::lock_guard lock(mutex_);
        for (T& slot : slots_) f(slot);
        dirty_ = false;
    }

private:
    std::mutex mutex_;
    T slots_[3]{};
    int back_ = 0, middle_ = 1, front_ = 2;
    bool dirty_ = false;
};

}  // namespace Mirn
