/*
 * Fills a table of OpenVR entry points on the first call and hands out that same table from then
 * on, or null if a step of the loading failed.
 */
#include "camera/hmd/openvr_runtime.h"

#include <cstdlib>

#include "camera/hmd/runtime_library.h"

namespace Mirn {

namespace {

struct Loaded {
    DynamicLibrary library;
    OpenVrApi api;
    bool complete = false;
};

bool load(Loaded& l) {
    const char* path = std::getenv("OPENVR_API_PATH");
    // An unset variable becomes an empty name, which load_runtime_library skips, so the default
    // name is tried next.
    l.library = load_runtime_library({path != nullptr ? path : "", "libopenvr_api.so"});
    if (!l.library) return false;
    OpenVrApi& a = l.api;
    const DynamicLibrary& lib = l.library;
    return resolve_entry(lib, a.isRuntimeInstalled, "VR_IsRuntimeInstalled") &&
           resolve_entry(lib, a.isHmdPresent, "VR_IsHmdPresent") &&
           resolve_entry(lib, a.initInternal2, "VR_InitInternal2") &&
           resolve_entry(lib, a.shutdownInternal, "VR_ShutdownInternal") &&
           resolve_entry(lib, a.isInterfaceVersionValid, "VR_IsInterfaceVersionValid") &&
           resolve_entry(lib, a.getGenericInterface, "VR_GetGenericInterface") &&
           resolve_entry(lib, a.getInitToken, "VR_GetInitToken");
}

}  // namespace

const OpenVrApi* openvr_api() {
    // The first outcome holds for the whole run: after a failure, later calls return null without
    // searching again.
    static Loaded loaded;
    static const bool complete = load(loaded);
    return complete ? &loaded.api : nullptr;
}

}  // namespace Mirn
