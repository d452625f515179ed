#pragma once
// The Oculus PC runtime (LibOVR), loaded at run time: the engine initialises it at creation when
// `hmd_selection` is "oculus" and shuts it down at the end; with any other selection it is never
// loaded and the Oculus camera finds no headset. This platform's packages do not carry the
// runtime; an installation is found through LIBOVR_DLL_DIR or the loader's path
// ("libOVRRT64_1.so"). Only the entry points this program calls are looked up (oculus_api.h).
//
// Engine creation and shutdown (render thread at the end); not for concurrent use.

#include <string>

namespace Mirn {

struct OculusApi;
struct OvrErrorInfo;

// Loads and initialises the runtime with a log callback that forwards its messages at Info
// level. On failure logs "Oculus initialization failed (<reason>)" at Info and returns false;
// the program goes on without it.
bool oculus_runtime_initialize();
// Shuts the runtime down, forgets its entry points and unloads it; harmless when never started.
void oculus_runtime_shutdown();
bool oculus_runtime_initialized();
// The runtime's session entry points while it is initialised, else null.
const OculusApi* oculus_api();
// The runtime's last error (code and text, the text always terminated); call only with a loaded
// runtime (after a failed initialisation, or while oculus_api() is set).
OvrErrorInfo oculus_last_error();

}  // namespace Mirn
