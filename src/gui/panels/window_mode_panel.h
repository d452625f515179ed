#pragma once
// The settings panels of the low layers (window, texture filters, drop detector, image transfer),
// drawn with the widget set. They sit above the objects they show, so those objects need no
// ImGui: each panel is a free function over the object's public interface.
//
// Render thread only, inside the GUI frame.

#include "window/window.h"

namespace Mirn {

// Inside the application settings panel: the "Window Mode" combo and, for windowed fullscreen
// when no restart is pending, the "Monitor" combo ("1", "2", ... over the window's monitors); a
// choice goes through Window::chooseWindowMode / chooseFullscreenMonitor.
void draw_window_mode_panel(Window& window, WindowSettings& settings, bool* restartNeeded, WindowMode* lastApplied);

}  // namespace Mirn
