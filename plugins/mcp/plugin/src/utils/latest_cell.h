#pragma once
// A latest-value cell: one optional value under a reader-writer lock and a version that every
// store advances. A reader remembers the version it saw; `takeIfChanged` copies the value out
// (under the read lock) only when the version moved. Stores never wait for readers and replace
// whatever was there. Any thread; the lock is held only to copy.

#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>

namespace Mirn::Mcp {

template <typename T>
class LatestCell {
public:
    void store(std::optional<T> value) {
        std::unique_lock lock(mutex_);
        value_ = std::move(value);
        ++version_;
    }
    uint64_t version() const {
        std::shared_lock lock(mutex_);
        return version_;
    }
    // The value when the cell's version differs from *seen (which then becomes current).
    std::optional<std::optional<T>> takeIfChanged(uint64_t* seen) const {
        std::shared_lock lock(mutex_);
        if (version_ == *seen) return std::nullopt;
        *seen = version_;
        return value_;
    }

private:
    mutable std::shared_mutex mutex_;
    std::optional<T> value_;
    uint64_t version_ = 0;
};

}  // namespace Mirn::Mcp
