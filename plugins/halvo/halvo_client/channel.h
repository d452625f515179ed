#pragma once
// The two bounded queues between the plug-in's thread and the client thread: requests (many
// senders, the connection task's writer receives) and events (the receive tasks send, the
// plug-in's thread receives). Either end may wait on either thread: the plug-in's thread blocks
// on a condition variable; a task on the client thread awaits a timer that the other side's
// change cancels through the runtime (RuntimeLink), so no task blocks the runtime's thread.
//
// A queue is closed for senders when its receiver is gone (items still in it are dropped with
// it) and disconnected for the receiver when every sender is gone and it is empty. No lock of the
// queue is held while a waiter waits.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>

namespace Mirn::halvo_client {

// The client thread's runtime as seen from other threads: posts work to it while it runs, and
// nothing before it started or after it stopped. The client thread attaches and detaches it.
class RuntimeLink {
public:
    // False when a stop came first (the runtime must then not run).
    bool attach(asio::io_context* io);
    void detach();
    // Stops the runtime, now or as soon as it attaches.
    void stop();
    template <typename F>
    void post(F&& f) {
        std::lock_guard lock(mutex_);
        if (io_ != nullptr) asio::post(*io_, std::forward<F>(f));
    }

private:
    std::mutex mutex_;
    asio::io_context* io_ = nullptr;
    bool stopped_ = false;
};

enum class SendStatus { Sent, Full, Closed };
enum class ReceiveStatus { Received, Empty, Disconnected };

namespace detail {

template <typename T>
struct ChannelCore {
    ChannelCore(size_t capacity, std::shared_ptr<RuntimeLink> runtime) : capacity(capacity), runtime(std::move(runtime)) {}

    const size_t capacity;
    const std::shared_ptr<RuntimeLink> runtime;
    std::mutex mutex;
    std::condition_variable changed;  // for waiters on other threads than the runtime's
    std::deque<T> items;
    size_t senders = 0;
    bool receiverAlive = true;
    std::vector<asio::steady_timer*> runtimeWaiters;  // runtime thread only, under mutex
    bool wakePosted = false;

    // Caller holds the mutex: wakes every waiter, on both sides.
    void notifyLocked(const std::shared_ptr<ChannelCore>& self) {
        changed.notify_all();
        if (runtimeWaiters.empty() || wakePosted) return;
        wakePosted = true;
        runtime->post([self] {
            std::lock_guard lock(self->mutex);
            self->wakePosted = false;
            for (asio::steady_timer* t : self->runtimeWaiters) t->cancel();
        });
    }

    // On the runtime's thread: waits for the next change, the lock released meanwhile.
    asio::awaitable<void> waitOnRuntime(std::unique_lock<std::mutex>& lock) {
        asio::steady_timer timer(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
        runtimeWaiters.push_back(&timer);
        struct Unregister {
            ChannelCore& core;
            asio::steady_timer* timer;
            std::unique_lock<std::mutex>& lock;
            ~Unregister() {
                if (!lock.owns_lock()) lock.lock();
                std::erase(core.runtimeWaiters, timer);
            }
        } unregister{*this, &timer, lock};
        lock.unlock();
        co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    }
};

}  // namespace detail

template <typename T>
class Receiver;

// A sending end; copies count as senders of their own.
template <typename T>
class Sender {
public:
    Sender() = default;
    Sender(const Sender& other) : core_(other.core_) { add(); }
    Sender(Sender&& other) noexcept : core_(std::move(other.core_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(core_, other.core_);
        return *this;
    }
    ~Sender() { release(); }
    explicit operator bool() const { return core_ != nullptr; }

    // Never waits. `item` is moved from only when Sent.
    SendStatus trySend(T& item) {
        if (!core_) return SendStatus::Closed;
        std::lock_guard lock(core_->mutex);
        if (!core_->receiverAlive) return SendStatus::Closed;
        if (core_->items.size() >= core_->capacity) return SendStatus::Full;
        core_->items.push_back(std::move(item));
        core_->notifyLocked(core_);
        return SendStatus::Sent;
    }

    // On a thread other than the runtime's: waits for room; false (item kept) when closed.
    bool sendBlocking(T& item) {
        if (!core_) return false;
        std::unique_lock lock(core_->mutex);
        core_->changed.wait(lock, [&] { return !core_->receiverAlive || core_->items.size() < core_->capacity; });
        if (!core_->receiverAlive) return false;
        core_->items.push_back(std::move(item));
        core_->notifyLocked(core_);
        return true;
    }

    // On the runtime's thread: waits for room without blocking it; false (item dropped) when closed.
    asio::awaitable<bool> send(T item) {
        if (!core_) co_return false;
        std::unique_lock lock(core_->mutex);
        while (core_->receiverAlive && core_->items.size() >= core_->capacity) co_await core_->waitOnRuntime(lock);
        if (!core_->receiverAlive) co_return false;
        core_->items.push_back(std::move(item));
        core_->notifyLocked(core_);
        co_return true;
    }

private:
    friend class Receiver<T>;
    template <typename U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel(size_t capacity, std::shared_ptr<RuntimeLink> runtime);
    explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) { add(); }

    void add() {
        if (!core_) return;
        std::lock_guard lock(core_->mutex);
        ++core_->senders;
    }
    void release() {
        if (!core_) return;
        std::lock_guard lock(core_->mutex);
        if (--core_->senders == 0) core_->notifyLocked(core_);
    }
    std::shared_ptr<detail::ChannelCore<T>> core_;
};

// The receiving end; its release closes the queue and drops what is still in it.
template <typename T>
class Receiver {
public:
    Receiver() = default;
    Receiver(Receiver&& other) noexcept : core_(std::move(other.core_)) {}
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            core_ = std::move(other.core_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }
    explicit operator bool() const { return core_ != nullptr; }

    // Never waits.
    std::optional<T> tryReceive(ReceiveStatus* status = nullptr) {
        if (!core_) {
            if (status) *status = ReceiveStatus::Disconnected;
            return std::nullopt;
        }
        std::lock_guard lock(core_->mutex);
        if (core_->items.empty()) {
            if (status) *status = core_->senders == 0 ? ReceiveStatus::Disconnected : ReceiveStatus::Empty;
            return std::nullopt;
        }
        std::optional<T> item(std::move(core_->items.front()));
        core_->items.pop_front();
        core_->notifyLocked(core_);
        if (status) *status = ReceiveStatus::Received;
        return item;
    }

    // On the runtime's thread: the next item, or nothing once every sender is gone.
    asio::awaitable<std::optional<T>> receive() {
        if (!core_) co_return std::nullopt;
        std::unique_lock lock(core_->mutex);
        while (core_->items.empty() && core_->senders > 0) co_await core_->waitOnRuntime(lock);
        if (core_->items.empty()) co_return std::nullopt;
        std::optional<T> item(std::move(core_->items.front()));
        core_->items.pop_front();
        core_->notifyLocked(core_);
        co_return item;
    }

    // A new sender on this queue (nothing when the receiver is gone).
    Sender<T> sender() const { return core_ ? Sender<T>(core_) : Sender<T>(); }

private:
    template <typename U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel(size_t capacity, std::shared_ptr<RuntimeLink> runtime);
    explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}

    void close() {
        if (!core_) return;
        std::deque<T> dropped;
        {
            std::lock_guard lock(core_->mutex);
            core_->receiverAlive = false;
            dropped.swap(core_->items);
            core_->notifyLocked(core_);
        }
        core_.reset();
    }
    std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel(size_t capacity, std::shared_ptr<RuntimeLink> runtime) {
    auto core = std::make_shared<detail::ChannelCore<T>>(capacity, std::move(runtime));
    return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace Mirn::halvo_client
