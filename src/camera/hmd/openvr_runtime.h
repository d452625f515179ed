#pragma once
// OpenVR's client library (openvr_api), loaded at run time: SteamVR installs it, this platform's
// packages do not carry it. Only the flat entry points the program calls are declared here; the
// interfaces behind VR_GetGenericInterface are the SDK's own (version strings such as
// "IVRSystem_022").
//
// The library is searched as OPENVR_API_PATH (a file), then "libopenvr_api.so" on the loader's
// path. Render thread only.

#include <cstdint>

namespace Mirn {

// EVRApplicationType: a scene application renders the headset's frames itself.
inline constexpr int32_t kOpenVrApplicationScene = 1;

struct OpenVrApi {
    bool (*isRuntimeInstalled)() = nullptr;
    bool (*isHmdPresent)() = nullptr;
    uint32_t (*initInternal2)(int32_t* error, int32_t applicationType, const char* startupInfo) = nullptr;
    void (*shutdownInternal)() = nullptr;
    bool (*isInterfaceVersionValid)(const char* version) = nullptr;
    void* (*getGenericInterface)(const char* version, int32_t* error) = nullptr;
    uint32_t (*getInitToken)() = nullptr;
};

// The entry points of the loaded library, or null when it is not installed (or lacks one of
// them). The library stays loaded for the rest of the run once found.
const OpenVrApi* openvr_api();

}  // namespace Mirn
