/*
 * Small helpers for the names, image size and locking of the shared frames.
 */
#include "plugins/webview/ipc_message/shared_frames.h"

#include <cerrno>

namespace Mirn::Webview {

std::string shared_object_name(std::string_view setupName) { return "/" + std::string(setupName); }

std::string lock_mutex_name(uint32_t n) { return "/mutex_" + std::to_string(n); }

uint64_t image_bytes(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    // Widened before multiplying: 40000 x 40000 needs 6400000000 bytes, more than 32 bits hold.
    return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4u;
}

bool lock_frame_mutex(pthread_mutex_t* mutex) {
    if (mutex == nullptr) return false;
    const int rc = pthread_mutex_lock(mutex);
    if (rc == EOWNERDEAD) {
        // The mutex is already held here; unlocking it without this step would make it permanently
        // unusable.
        pthread_mutex_consistent(mutex);
        return true;
    }
    return rc == 0;
}
}  // namespace Mirn::Webview
