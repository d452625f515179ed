/*
 * Holds the sync object as an untyped pointer, null when there is no fence; reset() and both moves
 * restore that state, so one owner deletes each object.
 */
#include "graphics/gl/sync_fence.h"

#include <glad/gl.h>

#include "utils/mirn_assert.h"

namespace Mirn {

SyncFence::~SyncFence() { reset(); }

SyncFence::SyncFence(SyncFence&& other) noexcept : sync_(other.sync_) { other.sync_ = nullptr; }

SyncFence& SyncFence::operator=(SyncFence&& other) noexcept {
    if (this != &other) {
        reset();
        sync_ = other.sync_;
        other.sync_ = nullptr;
    }
    return *this;
}

void SyncFence::reset() {
    if (sync_) glDeleteSync(static_cast<GLsync>(sync_));
    sync_ = nullptr;
}

bool SyncFence::isSignaled() const {
    if (!sync_) return false;
    GLint status = GL_UNSIGNALED;
    GLsizei length = 0;
    glGetSynciv(static_cast<GLsync>(sync_), GL_SYNC_STATUS, 1, &length, &status);
    // Without a value written by GL, the fence counts as not signalled.
    return length == 1 && status == GL_SIGNALED;
}

uint32_t SyncFence::wait() const {
    // The flush bit submits the queued fence, which might otherwise never reach the GPU while this
    // thread waits.
    return glClientWaitSync(static_cast<GLsync>(sync_), GL_SYNC_FLUSH_COMMANDS_BIT, 2'000'000'000ull);
}

SyncFence create_fence_sync() {
    SyncFence fence;
    fence.sync_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    if (!fence.sync_) dump_core_and_abort("Unable to create sync object");
    return fence;
}

}  // namespace Mirn
