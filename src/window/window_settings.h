#pragma once
// What the window reads of the application settings: the `window` group (width, height, msaa,
// use_3d, window_mode, window_mode_alternative, fullscreen_monitor, per_monitor_projections,
// rendering_mode, scroll_mode, mouse_inverted) and a keyboard shortcut. The window works on
// the generated records themselves; the names here are the window's short names for them.

#include <cstdint>

#include "generated_settings/mirn_settings.h"

namespace Mirn {

using WindowSettings = Config::MirnSettingsWindow;
using WindowMode = Config::WindowMode;
using RenderingMode = Config::RenderingMode;
using ScrollMode = Config::ScrollMode;
using KeyboardShortcut = Config::KeyboardShortcut;

// "Windowed", "Windowed Fullscreen", "Fullscreen", "Spanning Fullscreen"; any other value is
// fatal ("Illegal enum value").
const char* window_mode_name(WindowMode mode);

// When the alternative equals the mode, a toggle would go nowhere: the alternative becomes
// fullscreen for a windowed mode and windowed otherwise.
void apply_alternative_mode_rule(WindowSettings& settings);

}  // namespace Mirn
