#pragma once
// The window-system and graphics services the program was designed around that only some
// platforms have: the monitors of virtual display adapters (left out of the monitor list) and
// the Direct3D 11 runtime.
// Like the rest of this layer it does not log; callers do.

#include <string>
#include <vector>

namespace Mirn::Platform {

// Names of the monitors that belong to virtual display adapters (remote-desktop and streaming
// drivers), matched against the window system's monitor names. Empty where the platform has
// no such adapters.
std::vector<std::string> virtual_display_monitor_names();

// The Direct3D 11 runtime library handle, or null where there is none (always null here: there
// is no Direct3D on this platform, so every caller takes its OpenGL-only path).
void* load_d3d11_library();

}  // namespace Mirn::Platform
