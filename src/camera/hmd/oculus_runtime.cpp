/*
 * Keeps one process-wide record of the loaded library, its entry points and whether initialisation
 * succeeded. Starting up loads the library, resolves every entry point and then calls
 * ovr_Initialize, and a failure at any step ends the attempt. The table of entry points is handed
 * out only after the last step, whereas oculus_last_error() reads it directly so that it can
 * explain a failed last step. Shutdown puts a fresh record in place, so a later start begins with
 * loading again.
 */
#include "camera/hmd/oculus_runtime.h"

#include <cstdint>
#include <cstdlib>

#include "camera/hmd/oculus_api.h"
#include "camera/hmd/runtime_library.h"
#include "utils/log.h"

namespace Mirn {

namespace {

// Function pointers sit beside the library they come from, so assigning Runtime() drops them
// together. A loaded library with `initialized` false is a valid state: ovr_Initialize was refused
// and may be tried again.
struct Runtime {
    DynamicLibrary library;
    OvrResult (*initialize)(const OvrInitParams*) = nullptr;
    void (*shutdown)() = nullptr;
    OculusApi api{};
    bool initialized = false;
};

Runtime& runtime() {
    static Runtime r;
    return r;
}

void oculus_log_callback(uintptr_t, int32_t, const char* message) { MIRN_LOG_INFO("%s", message); }

// The entry points by their exported names; the first one missing, or null when all are there.
const char* resolve_all(Runtime& r) {
    const DynamicLibrary& l = r.library;
    OculusApi& a = r.api;
// Returns from the enclosing function at the first missing name, which leaves the later fields
// null; the caller must then discard the record.
#define MIRN_OVR_ENTRY(field, name) \
    if (!resolve_entry(l, field, name)) return name
    MIRN_OVR_ENTRY(r.initialize, "ovr_Initialize");
    MIRN_OVR_ENTRY(r.shutdown, "ovr_Shutdown");
    MIRN_OVR_ENTRY(a.getLastErrorInfo, "ovr_GetLastErrorInfo");
    MIRN_OVR_ENTRY(a.getHmdDesc, "ovr_GetHmdDesc");
    MIRN_OVR_ENTRY(a.create, "ovr_Create");
    MIRN_OVR_ENTRY(a.destroy, "ovr_Destroy");
    // The eye description with the eye's offset as a whole pose (the runtime's second form).
    MIRN_OVR_ENTRY(a.getRenderDesc, "ovr_GetRenderDesc2");
    MIRN_OVR_ENTRY(a.getFovTextureSize, "ovr_GetFovTextureSize");
    MIRN_OVR_ENTRY(a.createTextureSwapChainGl, "ovr_CreateTextureSwapChainGL");
    MIRN_OVR_ENTRY(a.getTextureSwapChainBufferGl, "ovr_GetTextureSwapChainBufferGL");
    MIRN_OVR_ENTRY(a.commitTextureSwapChain, "ovr_CommitTextureSwapChain");
    MIRN_OVR_ENTRY(a.destroyTextureSwapChain, "ovr_DestroyTextureSwapChain");
    MIRN_OVR_ENTRY(a.waitToBeginFrame, "ovr_WaitToBeginFrame");
    MIRN_OVR_ENTRY(a.beginFrame, "ovr_BeginFrame");
    MIRN_OVR_ENTRY(a.endFrame, "ovr_EndFrame");
    MIRN_OVR_ENTRY(a.getPredictedDisplayTime, "ovr_GetPredictedDisplayTime");
    MIRN_OVR_ENTRY(a.getTrackingState, "ovr_GetTrackingState");
    MIRN_OVR_ENTRY(a.getSessionStatus, "ovr_GetSessionStatus");
    MIRN_OVR_ENTRY(a.recenterTrackingOrigin, "ovr_RecenterTrackingOrigin");
    MIRN_OVR_ENTRY(a.getPerfStats, "ovr_GetPerfStats");
    MIRN_OVR_ENTRY(a.resetPerfStats, "ovr_ResetPerfStats");
#undef MIRN_OVR_ENTRY
    return nullptr;
}

}  // namespace

bool oculus_runtime_initialize() {
    Runtime& r = runtime();
    if (r.initialized) return true;
    // After a refused ovr_Initialize the library stays loaded with its entries resolved, so a
    // retry goes straight to the call.
    if (!r.library) {
        const char* dir = std::getenv("LIBOVR_DLL_DIR");
        r.library = load_runtime_library({dir != nullptr ? std::string(dir) + "/libOVRRT64_1.so" : "", "libOVRRT64_1.so"});
        if (!r.library) {
            MIRN_LOG_INFO("Oculus initialization failed (%s)", "the Oculus runtime is not installed");
            return false;
        }
        if (const char* missing = resolve_all(r)) {
            MIRN_LOG_INFO("Oculus initialization failed (the runtime lacks %s)", missing);
            // Keeping the library here would let the next attempt skip resolve_all() and call
            // through null pointers.
            r = Runtime();
            return false;
        }
    }
    // No flags of our own; as the vendor's loader does, the interface version whose records this
    // program passes is requested, so a newer runtime keeps to those layouts.
    OvrInitParams params;
    params.flags = kOvrInitRequestVersion;
    params.requestedMinorVersion = kOvrRequestedMinorVersion;
    params.logCallback = oculus_log_callback;
    // Only negative results are failures; zero and positive ones both count as success.
    if (r.initialize(&params) < 0) {
        const OvrErrorInfo error = oculus_last_error();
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

OvrErrorInfo oculus_last_error() {
    OvrErrorInfo error;
    runtime().api.getLastErrorInfo(&error);
    // Overwriting the last byte keeps a message that fills the whole array readable with %s.
    error.errorString[sizeof(error.errorString) - 1] = '\0';
    return error;
}

const OculusApi* oculus_api() {
    const Runtime& r = runtime();
    // Points into the static record, so the address stays the same but shutdown nulls the entries
    // behind it; fetch it again rather than keep it across a shutdown.
    return r.initialized ? &r.api : nullptr;
}

}  // namespace Mirn
