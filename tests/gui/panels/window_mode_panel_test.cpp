// The "Window Mode" and "Monitor" controls in real ImGui frames over a real window on Xvfb (one
// monitor, of the size the test command gave it): what the combos offer, and what picking an item
// changes.

#include <gtest/gtest.h>

#include <string>

#include "graphics/window_fixture.h"
#include "gui/imgui_harness.h"
#include "gui/panels/window_mode_panel.h"
#include "modules/video_capture/drawn_text.h"

namespace Mirn {
namespace {

using TestUtil::drawn_alone_at;
using TestUtil::ImGuiHarness;

class WindowModeGui : public TestUtil::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        open();
        settings = small();
    }
    Window& window() { return window_; }
    std::function<void()> body() {
        return [this] { draw_window_mode_panel(window(), settings, &restart, &lastApplied); };
    }
    // Opens the combo on the row labelled `label` and clicks the item `item`; false when either
    // is not drawn.
    bool pick(const char* label, const char* item) {
        gui.frame(body());
        const auto row = drawn_alone_at(label);
        if (!row) return false;
        gui.click(ImVec2(140 + 117, row->y + 6), body());
        gui.frame(body());
        const auto entry = drawn_alone_at(item);
        if (!entry) return false;
        gui.click(ImVec2(entry->x + 3, entry->y + 6), body());
        return true;
    }
    void settle() {
        for (int i = 0; i < 3; ++i) window().pumpEvents();
        window().update();
    }

    ImGuiHarness gui;
    WindowSettings settings;
    bool restart = false;
    WindowMode lastApplied = WindowMode::windowed;
};

TEST_F(WindowModeGui, OneMonitorOffersThreeModesAndNoMonitorComboWhileWindowed) {
    settings.window_mode_alternative = WindowMode::windowed;
    gui.frame(body());
    ASSERT_TRUE(drawn_alone_at("Window Mode").has_value()) << TestUtil::all_drawn();
    EXPECT_TRUE(drawn_alone_at("Windowed").has_value());
    EXPECT_FALSE(drawn_alone_at("Monitor").has_value());
    gui.click(ImVec2(140 + 117, drawn_alone_at("Window Mode")->y + 6), body());
    gui.frame(body());
    const std::string all = TestUtil::all_drawn();
    EXPECT_TRUE(drawn_alone_at("Windowed Fullscreen").has_value()) << all;
    EXPECT_TRUE(drawn_alone_at("Fullscreen").has_value()) << all;
    EXPECT_FALSE(drawn_alone_at("Spanning Fullscreen").has_value()) << all;
    // The alternative-mode rule ran: windowed never alternates with itself.
    EXPECT_EQ(settings.window_mode_alternative, WindowMode::fullscreen);
}

TEST_F(WindowModeGui, WindowedFullscreenAppliesAtOnceAndOffersTheMonitor) {
    ASSERT_TRUE(pick("Window Mode", "Windowed Fullscreen")) << TestUtil::all_drawn();
    EXPECT_EQ(settings.window_mode, WindowMode::windowed_fullscreen);
    EXPECT_EQ(settings.window_mode_alternative, WindowMode::windowed);
    EXPECT_FALSE(restart);
    EXPECT_EQ(lastApplied, WindowMode::windowed_fullscreen);
    settle();
    EXPECT_EQ(window().localSize(), TestUtil::primary_monitor_size());

    gui.frame(body());
    ASSERT_TRUE(drawn_alone_at("Monitor").has_value()) << TestUtil::all_drawn();
    EXPECT_TRUE(drawn_alone_at("1").has_value()) << TestUtil::all_drawn();
    ASSERT_TRUE(pick("Monitor", "1"));
    EXPECT_EQ(settings.fullscreen_monitor, 0);

    // The list's first item overlaps the "Monitor" row under it: click two items above the
    // third ("Fullscreen"), 17 pixels apart.
    gui.click(ImVec2(140 + 117, drawn_alone_at("Window Mode")->y + 6), body());
    gui.frame(body());
    const auto third = drawn_alone_at("Fullscreen");
    ASSERT_TRUE(third.has_value()) << TestUtil::all_drawn();
    gui.click(ImVec2(third->x + 3, third->y + 6 - 2 * 17), body());
    EXPECT_EQ(settings.window_mode, WindowMode::windowed);
    EXPECT_EQ(settings.window_mode_alternative, WindowMode::windowed_fullscreen);
    EXPECT_EQ(lastApplied, WindowMode::windowed);
    settle();
    EXPECT_EQ(window().localSize(), (Vec2i{800, 600}));
}

TEST_F(WindowModeGui, ExclusiveFullscreenWaitsForARestartAndHidesTheMonitor) {
    ASSERT_TRUE(pick("Window Mode", "Fullscreen")) << TestUtil::all_drawn();
    EXPECT_EQ(settings.window_mode, WindowMode::fullscreen);
    EXPECT_TRUE(restart);
    EXPECT_EQ(lastApplied, WindowMode::windowed);  // nothing applied
    gui.frame(body());
    EXPECT_FALSE(drawn_alone_at("Monitor").has_value());

    // A pending restart hides the monitor choice for windowed fullscreen too.
    settings.window_mode = WindowMode::windowed_fullscreen;
    gui.frame(body());
    EXPECT_FALSE(drawn_alone_at("Monitor").has_value());
    restart = false;
    gui.frame(body());
    EXPECT_TRUE(drawn_alone_at("Monitor").has_value());
}

}  // namespace
}  // namespace Mirn
