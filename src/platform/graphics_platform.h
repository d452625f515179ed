#pragma once
// The window-system and graphics services the program was designed around that only some
// platforms have: the warning message box of fatal start-up conditions, the monitors of virtual
// display adapters (left out of the monitor list) and the Direct3D 11 runtime.
// Like the rest of this layer it does not log; callers do.

#include <string>
#include <vector>

namespace Mirn::Platform {

// A modal warning box without an owner window; returns when the user has seen it. Where the
// platform has no such box (Linux: the program links no dialog toolkit) the caption and the
// text go to the standard error stream instead.
void warning_message_box(const char* caption, const char* text);

// Names of the monitors that belong to virtual display adapters (remote-desktop and streaming
// drivers), matched against the window system's monitor names. Empty where the platform has
// no such adapters.
std::vector<std::string> virtual_display_monitor_names();

// The Direct3D 11 runtime library handle, or null where there is none (always null here: there
// is no Direct3D on this platform, so every caller takes its OpenGL-only path).
void* load_d3d11_library();

}  // namespace Mirn::Platform
