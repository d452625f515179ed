#include "camera/hmd/oculus_runtime.h"

#include <cstdint>
#include <cstdlib>

#include "camera/hmd/runtime_library.h"
#include "utils/log.h"

namespace Mirn {

namespace {

// The runtime's initialisation record and error record, as its loader passes them.
struct OvrInitParams {
    uint32_t flags = 0;
    uint32_t requestedMinorVersion = 0;
    void (*logCallback)(uintptr_t userData, int level, const char* message) = nullptr;
    uintptr_t userData = 0;
    uint32_t connectionTimeoutMs = 0;
    uint32_t padding = 0;
};
struct OvrErrorInfo {
    int32_t result = 0;
    char errorString[512] = {};
};

struct Runtime {
    DynamicLibrary library;
    int32_t (*initialize)(const OvrInitParams*) = nullptr;
    void (*shutdown)() = nullptr;
    void (*getLastErrorInfo)(OvrErrorInfo*) = nullptr;
    bool initialized = false;
};

Runtime& runtime() {
    static Runtime r;
    return r;
}

void oculus_log_callback(uintptr_t, int, const char* message) { MIRN_LOG_INFO("%s", message); }

bool load(Runtime& r) {
    const char* dir = std::getenv("LIBOVR_DLL_DIR");
    r.library = load_runtime_library({dir != nullptr ? std::string(dir) + "/libOVRRT64_1.so" : "", "libOVRRT64_1.so"});
    if (!r.library) return false;
    if (resolve_entry(r.library, r.initialize, "ovr_Initialize") && resolve_entry(r.library, r.shutdown, "ovr_Shutdown") &&
        resolve_entry(r.library, r.getLastErrorInfo, "ovr_GetLastErrorInfo")) {
        return true;
    }
    r = Runtime();
    return false;
}

}  // namespace

bool oculus_runtime_initialize() {
    Runtime& r = runtime();
    if (r.initialized) return true;
    if (!r.library && !load(r)) {
        MIRN_LOG_INFO("Oculus initialization failed (%s)", "the Oculus runtime is not installed");
        return false;
    }
    OvrInitParams params;
    params.logCallback = oculus_log_callback;
    if (r.initialize(&params) < 0) {
        OvrErrorInfo error;
        r.getLastErrorInfo(&error);
        error.errorString[sizeof(error.errorString) - 1] = '\0';
        MIRN_LOG_INFO("Oculus initialization failed (%s)", error.errorString);
        return false;
    }
    r.initialized = true;
    return true;
}

void oculus_runtime_shutdown() {
    Runtime& r = runtime();
    if (r.initialized && r.shutdown != nullptr) r.shutdown();
    r = Runtime();
}

bool oculus_runtime_initialized() { return runtime().initialized; }

}  // namespace Mirn
