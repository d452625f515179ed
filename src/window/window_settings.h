#pragma once
// What the window reads of the application settings: the `window` group (width, height, msaa,
// use_3d, window_mode, window_mode_alternative, fullscreen_monitor, per_monitor_projections,
// rendering_mode, scroll_mode, mouse_inverted) and a keyboard shortcut.
//
// These records stand in for the generated settings records Config::MirnSettingsWindow and
// Config::KeyboardShortcut (and their enumerations) until the settings code lands: names,
// values and defaults are the records' own, so the generated records replace them one for one
// (aliases here, nothing else changes in the window).

#include <cstdint>

namespace Mirn {

enum class WindowMode : int32_t { windowed = 0, windowed_fullscreen = 1, fullscreen = 2, spanning_fullscreen = 3 };
enum class RenderingMode : int32_t { single_projection = 0, separate_projections = 1, cylindrical = 2, dome = 3 };
enum class ScrollMode : int32_t { mouse = 0, trackpad = 1 };

struct WindowSettings {
    bool use_3d = false;
    bool msaa = true;
    int32_t width = 1900;
    int32_t height = 1000;
    WindowMode window_mode = WindowMode::windowed;
    bool mouse_inverted = false;
    WindowMode window_mode_alternative = WindowMode::windowed_fullscreen;
    RenderingMode rendering_mode = RenderingMode::single_projection;
    bool per_monitor_projections = false;
    int32_t fullscreen_monitor = 0;
    ScrollMode scroll_mode = ScrollMode::mouse;
};

struct KeyboardShortcut {
    int32_t key = -1;  // GLFW key code; -1 no key
    bool ctrl_down = false;
    bool shift_down = false;
    bool alt_down = false;
    bool super_down = false;
};

// "Windowed", "Windowed Fullscreen", "Fullscreen", "Spanning Fullscreen"; any other value is
// fatal ("Illegal enum value").
const char* window_mode_name(WindowMode mode);

// When the alternative equals the mode, a toggle would go nowhere: the alternative becomes
// fullscreen for a windowed mode and windowed otherwise.
void apply_alternative_mode_rule(WindowSettings& settings);

}  // namespace Mirn
