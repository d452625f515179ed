#pragma once
// Mirn::SyncFence: a GPU fence that tells when earlier commands have finished. Created on the
// context that issued the work and polled on the same thread.

#include <cstdint>

namespace Mirn {

class SyncFence {
public:
    SyncFence() = default;
    ~SyncFence();
    SyncFence(SyncFence&& other) noexcept;
    SyncFence& operator=(SyncFence&& other) noexcept;
    SyncFence(const SyncFence&) = delete;
    SyncFence& operator=(const SyncFence&) = delete;

    void reset();
    bool isValid() const { return sync_ != nullptr; }
    bool isSignaled() const;  // false for an empty fence
    // Waits at most 2 s and returns GL's status (GL_ALREADY_SIGNALED, GL_TIMEOUT_EXPIRED, ...).
    uint32_t wait() const;

private:
    friend SyncFence create_fence_sync();
    void* sync_ = nullptr;  // GLsync
};

// A fence after the commands issued so far; no sync object from GL is fatal.
SyncFence create_fence_sync();

}  // namespace Mirn
