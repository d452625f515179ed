#pragma once
// Mirn::Mutex<T>: a value shared between threads, paired with the mutex that guards it and a
// name that says owner and member ("Window::Impl::events"). The value is reached only through
// the guard that lock() returns, so no access can forget the lock. Destroying it takes and
// releases the lock once first, so a thread still inside an access finishes before the value
// goes away.

#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace Mirn {

template <typename T>
class Mutex {
public:
    class Guard {
    public:
        T& operator*() const { return *value_; }
        T* operator->() const { return value_; }

    private:
        friend class Mutex;
        Guard(std::mutex& mutex, T* value) : lock_(mutex), value_(value) {}
        Guard(std::unique_lock<std::mutex>&& lock, T* value) : lock_(std::move(lock)), value_(value) {}
        std::unique_lock<std::mutex> lock_;
        T* value_;
    };

    template <typename... Args>
    explicit Mutex(std::string name, Args&&... args) : name_(std::move(name)), value_(std::forward<Args>(args)...) {}
    ~Mutex() { std::lock_guard<std::mutex> wait_for_users(mutex_); }
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    Guard lock() { return Guard(mutex_, &value_); }
    // The guard when the mutex is free right now; nothing when another thread holds it.
    std::optional<Guard> tryLock() {
        std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) return std::nullopt;
        return Guard(std::move(lock), &value_);
    }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    T value_;
    std::mutex mutex_;
};

}  // namespace Mirn
