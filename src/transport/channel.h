#pragma once
// A bounded multi-producer channel between the threads of the link layer and LLTP. Senders on
// datagram paths never wait (trySend drops when full); only shutdown paths wait for room.
// Closing wakes every waiter; a closed channel refuses sends and drains to empty. It counts the
// items it refused for want of room (a receiver that fell behind loses those). Any thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace Mirn::Transport {

enum class SendResult { Sent, Full, Closed };

// "sending on a full channel" / "sending on a closed channel".
inline const char* send_error_text(SendResult result) {
    return result == SendResult::Full ? "sending on a full channel" : "sending on a closed channel";
}

template <typename T>
class BoundedChannel {
public:
    explicit BoundedChannel(size_t capacity) : capacity_(capacity) {}

    SendResult trySend(T item) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) return SendResult::Closed;
            if (items_.size() >= capacity_) {
                ++refusedFull_;
                return SendResult::Full;
            }
            items_.push_back(std::move(item));
        }
        notEmpty_.notify_one();
        return SendResult::Sent;
    }

    // Waits for room as long as it takes; Closed when the channel closes meanwhile.
    SendResult send(T item) {
        {
            std::unique_lock lock(mutex_);
            notFull_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
            if (closed_) return SendResult::Closed;
            items_.push_back(std::move(item));
        }
        notEmpty_.notify_one();
        return SendResult::Sent;
    }

    // The next item; empty once the channel is closed and drained.
    std::optional<T> receive() {
        std::unique_lock lock(mutex_);
        notEmpty_.wait(lock, [&] { return closed_ || !items_.empty(); });
        return popLocked();
    }

    // The next item within `timeout`; empty on time-out or when closed and drained.
    std::optional<T> receiveFor(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        notEmpty_.wait_for(lock, timeout, [&] { return closed_ || !items_.empty(); });
        return popLocked();
    }

    std::optional<T> tryReceive() {
        std::lock_guard lock(mutex_);
        return popLocked();
    }

    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        notEmpty_.notify_all();
        notFull_.notify_all();
    }

    size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

    // The items trySend refused because the channel was full, since it was made.
    uint64_t refusedFull() const {
        std::lock_guard lock(mutex_);
        return refusedFull_;
    }

private:
    std::optional<T> popLocked() {
        if (items_.empty()) return std::nullopt;
        std::optional<T> item(std::move(items_.front()));
        items_.pop_front();
        notFull_.notify_one();
        return item;
    }

    const size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable notEmpty_;
    std::condition_variable notFull_;
    std::deque<T> items_;
    bool closed_ = false;
    uint64_t refusedFull_ = 0;
};

}  // namespace Mirn::Transport
