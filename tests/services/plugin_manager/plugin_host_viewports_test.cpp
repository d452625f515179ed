// Which rectangles the plug-in function `viewports` lists for each window mode: the framebuffer
// alone in windowed mode, the connected monitors in the full-screen modes (none when none is
// connected), and the grid of cells over the monitors' bounds when separate projections override
// the monitors.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entity/plugin_entity/plugin_host_detail.h"
#include "generated_settings/mirn_settings.h"
#include "math/projection.h"
#include "window/window.h"

namespace Mirn {
namespace {

struct Case {
    std::string name;
    Config::WindowMode mode;
    std::vector<MonitorRect> monitors;
    bool overrideGrid;
    Vec2i grid;
    std::vector<Viewport> expected;
};

TEST(PluginOutputViewports, EachWindowModeListsItsOwnRectangles) {
    const std::vector<MonitorRect> two = {{-1920, 0, 1920, 1080}, {0, 0, 2560, 1440}};
    const Vec2i framebuffer{1280, 720};
    const std::vector<Case> cases = {
        {"windowed: the framebuffer, whatever the monitors", Config::WindowMode::windowed, two, false, {1, 1},
         {{0, 0, 1280, 720}}},
        {"windowed without monitors: still the framebuffer", Config::WindowMode::windowed, {}, false, {1, 1},
         {{0, 0, 1280, 720}}},
        {"full screen: the monitors", Config::WindowMode::fullscreen, two, false, {1, 1},
         {{-1920, 0, 1920, 1080}, {0, 0, 2560, 1440}}},
        {"windowed full screen without monitors: none", Config::WindowMode::windowed_fullscreen, {}, false, {1, 1},
         {}},
        {"spanning without monitors and a grid: none", Config::WindowMode::spanning_fullscreen, {}, true, {2, 1}, {}},
        {"a 2 x 2 grid over the monitors' bounds, column by column", Config::WindowMode::spanning_fullscreen, two, true,
         {2, 2}, {{0, 0, 2240, 720}, {0, 720, 2240, 720}, {2240, 0, 2240, 720}, {2240, 720, 2240, 720}}},
        {"a grid with no columns leaves the monitors", Config::WindowMode::fullscreen, two, true, {0, 2},
         {{-1920, 0, 1920, 1080}, {0, 0, 2560, 1440}}},
    };
    for (const Case& c : cases) {
        Config::MirnSettingsWindow settings;
        settings.window_mode = c.mode;
        settings.rendering_mode = Config::RenderingMode::separate_projections;
        settings.per_monitor_projections_override_monitors = c.overrideGrid;
        settings.per_monitor_projections_monitors = c.grid;
        EXPECT_EQ(plugin_host::output_viewports(settings, c.monitors, framebuffer), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace Mirn
