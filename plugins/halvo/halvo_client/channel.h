#pragma once
// The two queues between the plug-in's thread and the client thread: requests (many senders,
// the connection task's writer receives) and events (the receive tasks send, the plug-in's
// thread receives). The plug-in's thread never waits on them; a task on the client thread
// awaits a timer that the other side's change cancels through the runtime (RuntimeLink), so no
// task blocks the runtime's thread either.
//
// An item may carry a key: a keyed item replaces the waiting item of the same key in its place
// (the one that was replaced is handed back), so that a queue nobody drains holds at most one
// item per key. Keyed items are bounded by their keys, the others by the capacity.
//
// A queue is closed for senders when its receiver is gone (items still in it are dropped with
// it) and disconnected for the receiver when every sender is gone and it is empty. No lock of the
// queue is held while a waiter waits.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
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
    struct Entry {
        T item;
        std::string key;  // empty: counted against the capacity
    };
    std::deque<Entry> items;
    size_t unkeyed = 0;
    size_t senders = 0;
    bool receiverAlive = true;
    std::vector<asio::steady_timer*> runtimeWaiters;  // runtime thread only, under mutex
    bool wakePosted = false;

    bool full() const { return unkeyed >= capacity; }
    void push(T&& item, std::string key) {
        if (key.empty()) ++unkeyed;
        items.push_back(Entry{std::move(item), std::move(key)});
    }
    T pop() {
        Entry front = std::move(items.front());
        items.pop_front();
        if (front.key.empty()) --unkeyed;
        return std::move(front.item);
    }

    // Caller holds the mutex: wakes the waiters on the runtime.
    void notifyLocked(const std::shared_ptr<ChannelCore>& self) {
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
        if (core_->full()) return SendStatus::Full;
        core_->push(std::move(item), {});
        core_->notifyLocked(core_);
        return SendStatus::Sent;
    }

    // Never waits and never finds the queue full: `item` takes the place of the waiting item with
    // `key` (non-empty), which goes to *replaced, or joins the end. `item` is moved from unless
    // Closed.
    SendStatus sendKeyed(T& item, std::string key, std::optional<T>* replaced) {
        if (!core_) return SendStatus::Closed;
        std::lock_guard lock(core_->mutex);
        if (!core_->receiverAlive) return SendStatus::Closed;
        for (auto& entry : core_->items) {
            if (entry.key != key) continue;
            if (replaced != nullptr) replaced->emplace(std::move(entry.item));
            entry.item = std::move(item);
            return SendStatus::Sent;
        }
        core_->push(std::move(item), std::move(key));
        core_->notifyLocked(core_);
        return SendStatus::Sent;
    }

    // Items waiting for the receiver.
    size_t waiting() const {
        if (!core_) return 0;
        std::lock_guard lock(core_->mutex);
        return core_->items.size();
    }

    // On the runtime's thread: waits for room without blocking it; false (item dropped) when closed.
    asio::awaitable<bool> send(T item) {
        if (!core_) co_return false;
        std::unique_lock lock(core_->mutex);
        while (core_->receiverAlive && core_->full()) co_await core_->waitOnRuntime(lock);
        if (!core_->receiverAlive) co_return false;
        core_->push(std::move(item), {});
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
        std::optional<T> item(core_->pop());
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
        std::optional<T> item(core_->pop());
        core_->notifyLocked(core_);
        co_return item;
    }

    // A new sender on this queue (nothing when the receiver is gone).
    Sender<T> sender() const { return core_ ? Sender<T>(core_) : Sender<T>(); }

    // Closes the queue now, as the release does: every send from here on finds it closed. Returns
    // how many items were still waiting (they are dropped).
    size_t close() {
        if (!core_) return 0;
        std::deque<typename detail::ChannelCore<T>::Entry> dropped;
        {
            std::lock_guard lock(core_->mutex);
            core_->receiverAlive = false;
            dropped.swap(core_->items);
            core_->notifyLocked(core_);
        }
        core_.reset();
        return dropped.size();
    }

private:
    template <typename U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel(size_t capacity, std::shared_ptr<RuntimeLink> runtime);
    explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}

    std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel(size_t capacity, std::shared_ptr<RuntimeLink> runtime) {
    auto core = std::make_shared<detail::ChannelCore<T>>(capacity, std::move(runtime));
    return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace Mirn::halvo_client
