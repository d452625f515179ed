#pragma once
// NamedSharedData<T>: one value of type T shared by every plug-in of the process that opens the
// same name with the same type (for example the vehicle-name-to-entity map
// "halvo_name_to_uuid_mapping"), held under a lock.
//
// The first opening anywhere makes the process-wide cell (shared_record.h) and a default-built T
// in it; every open handle counts as a holder, and the last holder's release destroys the value,
// so the next opening starts again from an empty T. T is built and destroyed by the image of the
// handle that does it, never through a function kept in the cell: a plug-in that made the value
// and was unloaded leaves nothing behind that the others would call. T must therefore be plain
// data in that sense: no virtual functions (checked), no pointers to functions or static data of
// an image; standard containers of texts and numbers qualify.
//
// Threads: open on the render thread inside a callback (shared_record.h); lock and the handle's
// copies and release from any thread. A guard released while an exception unwinds marks the
// cell poisoned: later locks report it and still hand out the value, which the failed holder may
// have left half changed; clearPoison() ends the reports.
#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "plugin_sdk/shared_key.h"
#include "plugin_sdk/shared_record.h"

namespace Mirn::Sdk {

namespace detail {

struct SharedCell;

// Null (reported) when the cell cannot be found or made.
SharedCell* open_shared_cell(const HostNamedData& host, const std::string& key, uint64_t typeHash, uint32_t size,
                             uint32_t alignment);
void* shared_cell_value(SharedCell* cell);
// Adds a holder, building the value first when there is none (construct may throw; nothing
// changes then).
void shared_cell_acquire(SharedCell* cell, void (*construct)(void* value));
// Removes a holder, destroying the value when it was the last.
void shared_cell_release(SharedCell* cell, void (*destroy)(void* value) noexcept);
// Takes the lock; true when the cell is poisoned (then reported with the key).
bool shared_cell_lock(SharedCell* cell, const std::string& key);
void shared_cell_unlock(SharedCell* cell, bool poison);
void shared_cell_clear_poison(SharedCell* cell);

}  // namespace detail

template <class T>
class NamedSharedData {
    static_assert(!std::is_polymorphic_v<T>, "a shared value must not carry a vtable of the image that made it");
    static_assert(std::is_default_constructible_v<T>, "a shared value starts empty");

public:
    struct New {
        // Empty handle (reason reported) when the host lacks its named data functions or the key
        // holds something else.
        static NamedSharedData create(const HostNamedData& host, std::string_view name) {
            NamedSharedData handle;
            std::string key = shared_data_key(name, type_identity<T>());
            detail::SharedCell* cell = detail::open_shared_cell(host, key, type_identity<T>(), sizeof(T), alignof(T));
            if (cell == nullptr) return handle;
            detail::shared_cell_acquire(cell, &construct);
            handle.cell_ = cell;
            handle.key_ = std::move(key);
            return handle;
        }
    };

    // The value, locked for as long as the guard lives.
    class Guard {
    public:
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { detail::shared_cell_unlock(cell_, std::uncaught_exceptions() > uncaught_); }
        T& operator*() const { return *value_; }
        T* operator->() const { return value_; }
        // The cell was poisoned when this guard locked it.
        bool poisoned() const { return poisoned_; }
        void clearPoison() {
            detail::shared_cell_clear_poison(cell_);
            poisoned_ = false;
        }

    private:
        friend class NamedSharedData;
        Guard(detail::SharedCell* cell, const std::string& key)
            : cell_(cell), uncaught_(std::uncaught_exceptions()), poisoned_(detail::shared_cell_lock(cell, key)),
              value_(std::launder(static_cast<T*>(detail::shared_cell_value(cell)))) {}
        detail::SharedCell* cell_;
        int uncaught_;
        bool poisoned_;
        T* value_;
    };

    NamedSharedData() = default;
    NamedSharedData(const NamedSharedData& other) : cell_(other.cell_), key_(other.key_) {
        if (cell_ != nullptr) detail::shared_cell_acquire(cell_, &construct);
    }
    NamedSharedData(NamedSharedData&& other) noexcept
        : cell_(std::exchange(other.cell_, nullptr)), key_(std::move(other.key_)) {}
    NamedSharedData& operator=(NamedSharedData other) noexcept {
        std::swap(cell_, other.cell_);
        std::swap(key_, other.key_);
        return *this;
    }
    ~NamedSharedData() {
        if (cell_ != nullptr) detail::shared_cell_release(cell_, &destroy);
    }

    explicit operator bool() const { return cell_ != nullptr; }
    // The host's named data key of the cell.
    const std::string& key() const { return key_; }
    // Precondition: not empty.
    Guard lock() const { return Guard(cell_, key_); }

private:
    static void construct(void* value) { new (value) T(); }
    static void destroy(void* value) noexcept { std::launder(static_cast<T*>(value))->~T(); }

    detail::SharedCell* cell_ = nullptr;
    std::string key_;
};

}  // namespace Mirn::Sdk
