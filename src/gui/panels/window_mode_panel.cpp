// The "Window Mode" and "Monitor" controls of the application settings panel.

#include <cstdio>

#include "gui/panels/window_mode_panel.h"

#include "gui/imgui_user.h"

namespace Mirn {

namespace {

// "1", "2", ...: monitors are counted from one for the user.
struct MonitorLabel {
    char text[128] = {};
};

const char* monitor_index_label(void* data, int index) {
    MonitorLabel& label = *static_cast<MonitorLabel*>(data);
    std::snprintf(label.text, sizeof label.text, "%d", index + 1);
    return label.text;
}

}  // namespace

void draw_window_mode_panel(Window& window, WindowSettings& settings, bool* restartNeeded, WindowMode* lastApplied) {
    apply_alternative_mode_rule(settings);
    const Window& monitors = window;
    WindowMode chosen = settings.window_mode;
    // "Spanning Fullscreen" is offered only when there is something to span.
    if (MirnComboEnum("Window Mode", &chosen, window_mode_name, monitors.windowModeItemCount())) {
        window.chooseWindowMode(settings, chosen, restartNeeded, lastApplied);
    }
    if (*restartNeeded || settings.window_mode != WindowMode::windowed_fullscreen) return;
    MonitorLabel label;
    int index = settings.fullscreen_monitor;
    if (MirnCombo("Monitor", &index, monitor_index_label, &label, monitors.monitorCount())) {
        window.chooseFullscreenMonitor(settings, index);
    }
}

}  // namespace Mirn
