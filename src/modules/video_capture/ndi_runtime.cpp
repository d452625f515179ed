/*
 * Opens the NDI shared library, looks up its entry points into a table of function pointers, and
 * hands that table out only if they were all found and the library's own initialize call
 * succeeded. The work happens inside the first ndi_runtime call. Later calls repeat its answer,
 * failure included, so a library installed afterwards is noticed only by a new process.
 */
#include "modules/video_capture/ndi_runtime.h"

#include <dlfcn.h>

#include <mutex>

#include "utils/log.h"

namespace Mirn {

// A pointer added to the table must be tested here too, or a library without that symbol would be
// accepted and the first use would call through null. The initialize entry is not part of the
// table, so load_runtime tests it separately.
bool NdiRuntime::complete() const {
    return recvCreateV3 != nullptr && recvDestroy != nullptr && recvSetTally != nullptr &&
           recvSendMetadata != nullptr && recvCaptureV3 != nullptr && recvFreeVideoV2 != nullptr &&
           recvFreeAudioV3 != nullptr && recvFreeMetadata != nullptr;
}

namespace {

// dlsym gives null for a missing symbol, which is what complete() later looks for. The cast checks
// nothing: the declared type of the pointer must agree with the library's function.
template <typename T>
void resolve(void* library, const char* symbol, T& out) {
    out = reinterpret_cast<T>(dlsym(library, symbol));
}

NdiRuntime load_runtime(bool& ok) {
    NdiRuntime runtime;
    ok = false;
    // The runtime installs under its major version; the plain name is a developer's link.
    static const char* const kNames[] = {"libndi.so.6", "libndi.so.5", "libndi.so"};
    void* library = nullptr;
    // The first name that opens wins. If that library turns out to be incomplete, the remaining
    // names are not tried.
    for (const char* name : kNames) {
        library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (library != nullptr) break;
    }
    if (library == nullptr) {
        MIRN_LOG_WARN("%s", kNdiUnavailable);
        return runtime;
    }
    bool (*initialize)() = nullptr;
    resolve(library, "NDIlib_initialize", initialize);
    resolve(library, "NDIlib_recv_create_v3", runtime.recvCreateV3);
    resolve(library, "NDIlib_recv_destroy", runtime.recvDestroy);
    resolve(library, "NDIlib_recv_set_tally", runtime.recvSetTally);
    resolve(library, "NDIlib_recv_send_metadata", runtime.recvSendMetadata);
    resolve(library, "NDIlib_recv_capture_v3", runtime.recvCaptureV3);
    resolve(library, "NDIlib_recv_free_video_v2", runtime.recvFreeVideoV2);
    resolve(library, "NDIlib_recv_free_audio_v3", runtime.recvFreeAudioV3);
    resolve(library, "NDIlib_recv_free_metadata", runtime.recvFreeMetadata);
    if (initialize == nullptr || !runtime.complete()) {
        MIRN_LOG_ERROR("NDI runtime found but incomplete: NDI sources show nothing");
        return runtime;
    }
    if (!initialize()) {
        MIRN_LOG_ERROR("NDI runtime could not be initialised (unsupported CPU?): NDI sources show nothing");
        return runtime;
    }
    ok = true;
    return runtime;  // the library stays loaded for the process's life
}

}  // namespace

const NdiRuntime* ndi_runtime() {
    static std::once_flag once;
    static NdiRuntime runtime;
    static bool ok = false;
    // Threads that arrive during the first call wait here until both the table and ok are written,
    // which is why they can be read below without a lock.
    std::call_once(once, [] { runtime = load_runtime(ok); });
    return ok ? &runtime : nullptr;
}

}  // namespace Mirn
