#pragma once
// A bounded first-in-first-out queue between threads: push never blocks and drops the value when
// the queue already holds its capacity (the playback thread hands recorded blocks to the render
// thread this way). Any thread; one lock, held only to move a value.

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace Mirn::Sdk {

template <typename T>
class BoundedQueue {
public:
    explicit BoundedQueue(size_t capacity) : capacity_(capacity) {}
    // False when the queue was full and `value` was dropped.
    bool push(T value) {
        std::lock_guard lock(mutex_);
        if (items_.size() >= capacity_) return false;
        items_.push_back(std::move(value));
        return true;
    }
    std::optional<T> pop() {
        std::lock_guard lock(mutex_);
        if (items_.empty()) return std::nullopt;
        T value = std::move(items_.front());
        items_.pop_front();
        return value;
    }
    size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

private:
    const size_t capacity_;
    mutable std::mutex mutex_;
    std::deque<T> items_;
};

}  // namespace Mirn::Sdk
