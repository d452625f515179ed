// The GUI frame's own rules: the sizes its windows are laid out in (the operator's monitor only
// on a fullscreen dome) and the cursor's auto-hide while the GUI is hidden.

#include <gtest/gtest.h>

#include <vector>

#include "generated_settings/mirn_settings.h"
#include "gui/manager/gui_frame_rules.h"

namespace Mirn {
namespace {

TEST(GuiFrameSizes, TheDomeKeepsTheGuiOnTheOperatorsMonitorOnlyInAFullscreenWindow) {
    const Vec2i window{5760, 1200}, framebuffer{5760, 1200};
    const std::vector<MonitorRect> monitors = {{0, 0, 1920, 1200}, {1920, 0, 1920, 1080}, {3840, 0, 1920, 1080}};
    struct Case {
        const char* name;
        Config::RenderingMode mode;
        Config::WindowMode windowMode;
        int32_t monitorResX;
        bool withMonitors;
        Vec2i expected;
    };
    const Case cases[] = {
        {"dome, fullscreen", Config::RenderingMode::dome, Config::WindowMode::windowed_fullscreen, 1920, true,
         {1920, 1200}},
        {"a monitor narrower than the sidebar", Config::RenderingMode::dome, Config::WindowMode::windowed_fullscreen,
         300, true, {400, 1200}},
        {"dome in a window", Config::RenderingMode::dome, Config::WindowMode::windowed, 1920, true, window},
        {"dome without monitors", Config::RenderingMode::dome, Config::WindowMode::windowed_fullscreen, 1920, false,
         window},
        {"single projection", Config::RenderingMode::single_projection, Config::WindowMode::windowed_fullscreen, 1920,
         true, window},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config::MirnSettingsWindow settings;
        settings.rendering_mode = c.mode;
        settings.window_mode = c.windowMode;
        settings.dome.monitor_res = {c.monitorResX, 1080};
        const GuiFrameSizes sizes =
            gui_frame_sizes(settings, window, framebuffer, c.withMonitors ? monitors : std::vector<MonitorRect>{}, 400);
        EXPECT_EQ(sizes.window, c.expected);
        EXPECT_EQ(sizes.framebuffer, c.expected);
    }
}

TEST(CursorAutoHide, ShowsOnMovementAndHidesAfterThreeSecondsAtRest) {
    CursorAutoHide cursor(Vec2{100, 100}, 10.0);
    // At rest: nothing until more than 3 s have passed, then a hide, and the rest starts over.
    EXPECT_EQ(cursor.step(Vec2{100, 100}, 11.0), CursorRequest::none);
    EXPECT_EQ(cursor.step(Vec2{100, 100}, 13.0), CursorRequest::none);
    EXPECT_EQ(cursor.step(Vec2{100, 100}, 13.01), CursorRequest::hide);
    EXPECT_EQ(cursor.step(Vec2{100, 100}, 15.0), CursorRequest::none);
    EXPECT_EQ(cursor.step(Vec2{100, 100}, 16.02), CursorRequest::hide);
    // A movement in one axis shows it and restarts the rest.
    EXPECT_EQ(cursor.step(Vec2{100, 101}, 17.0), CursorRequest::show);
    cursor.remember(Vec2{100, 101});
    EXPECT_EQ(cursor.step(Vec2{100, 101}, 19.5), CursorRequest::none);
    EXPECT_EQ(cursor.step(Vec2{100, 101}, 20.01), CursorRequest::hide);
    // Below the smallest movement counts as rest.
    EXPECT_EQ(cursor.step(Vec2{100.0001f, 101}, 20.5), CursorRequest::none);
    EXPECT_EQ(cursor.step(Vec2{100.0f + 2 * CursorAutoHide::kMinMovement, 101}, 20.6), CursorRequest::show);
}

}  // namespace
}  // namespace Mirn
