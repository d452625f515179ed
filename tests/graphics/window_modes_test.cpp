/*
 * Checks how a window picks its rectangle and mode, first through free functions that need no
 * window, then on real windows opened by a fixture. The free-function tests pass in monitor lists
 * and compare rectangles, mode names and warning counts. The fixture tests change modes, let the
 * queued work run, and then read the resulting size or position. WindowSettings carries the wanted
 * mode and its alternative and is modified in place by the calls under test, while a separate
 * variable tracks the mode last applied to the window.
 */
#include <gtest/gtest.h>

#include <glad/gl.h>

#include <csignal>

#include "log_capture.h"
#include "window_fixture.h"

namespace Mirn {
namespace {

using TestUtil::WindowTest;

TEST(WindowModeRects, SelectedMonitorIsClampedWithAWarning) {
    // MonitorRect holds position and size, whereas WindowRect holds two corners. The second
    // monitor therefore becomes {1920, 0, 4480, 1440}, with the right edge at 1920 + 2560 = 4480.
    const std::vector<MonitorRect> two = {{0, 0, 1920, 1080}, {1920, 0, 2560, 1440}};
    struct Case {
        int32_t selected;
        WindowRect rect;
        int warnings;
    };
    for (const Case& c : std::initializer_list<Case>{
             {0, {0, 0, 1920, 1080}, 0},
             {1, {1920, 0, 4480, 1440}, 0},
             {-1, {0, 0, 1920, 1080}, 1},
             {5, {1920, 0, 4480, 1440}, 1},
         }) {
        SCOPED_TRACE(c.selected);
        // A new capture for each case keeps the warning counts separate. Index -1 clamps to
        // monitor 0 and index 5 to monitor 1, with one warning each.
        TestUtil::CountingLogCapture log;
        WindowSettings settings;
        settings.fullscreen_monitor = c.selected;
        EXPECT_EQ(get_fullscreen_params(settings, two), c.rect);
        EXPECT_EQ(log.count("Non-valid monitor selected"), c.warnings);
    }
    // With no monitors there is no index to clamp to, so the result is an all-zero rectangle.
    EXPECT_EQ(get_fullscreen_params(WindowSettings{}, {}), (WindowRect{0, 0, 0, 0}));
}

TEST(WindowModeRects, SpanningCoversAllMonitors) {
    // The result is the bounding box of all monitors. The left one starts at -1920 and the right
    // one ends at 2560, which gives 4480 across, and the taller monitor sets the height of 1440.
    const WindowRect box = get_spanning_fullscreen_params({{-1920, 0, 1920, 1080}, {0, 0, 2560, 1440}});
    EXPECT_EQ(box, (WindowRect{-1920, 0, 2560, 1440}));
    EXPECT_EQ(box.x1 - box.x0, 4480);
    EXPECT_EQ(box.y1 - box.y0, 1440);
}

TEST(WindowModeRects, ZeroMonitorsFallBackToWindowed) {
    TestUtil::CountingLogCapture log;
    for (WindowMode mode : {WindowMode::windowed_fullscreen, WindowMode::fullscreen, WindowMode::spanning_fullscreen}) {
        EXPECT_EQ(usable_window_mode(mode, {}), WindowMode::windowed);
        EXPECT_EQ(usable_window_mode(mode, {{0, 0, 640, 480}}), mode);
    }
    EXPECT_EQ(usable_window_mode(WindowMode::windowed, {}), WindowMode::windowed);
    // Only the three calls that ask for a fullscreen mode with an empty list warn. Keeping a mode
    // because a monitor exists, or asking for windowed, adds nothing to the count.
    EXPECT_EQ(log.count("No monitor connected"), 3);
}

TEST(WindowModeNames, DisplayNamesAndAlternativeRule) {
    EXPECT_STREQ(window_mode_name(WindowMode::windowed), "Windowed");
    EXPECT_STREQ(window_mode_name(WindowMode::windowed_fullscreen), "Windowed Fullscreen");
    EXPECT_STREQ(window_mode_name(WindowMode::fullscreen), "Fullscreen");
    EXPECT_STREQ(window_mode_name(WindowMode::spanning_fullscreen), "Spanning Fullscreen");
    // EXPECT_EXIT runs the call in a child process, so the trap ends that child and not the test
    // run. The message must appear on its stderr.
    EXPECT_EXIT(window_mode_name(static_cast<WindowMode>(4)), testing::KilledBySignal(SIGTRAP), "Illegal enum value");
    WindowSettings s;
    s.window_mode = s.window_mode_alternative = WindowMode::windowed;
    // The mode and its alternative must differ, or toggling would have nowhere to go. A windowed
    // pair gets fullscreen as its alternative, and a spanning pair gets windowed.
    apply_alternative_mode_rule(s);
    EXPECT_EQ(s.window_mode_alternative, WindowMode::fullscreen);
    s.window_mode = s.window_mode_alternative = WindowMode::spanning_fullscreen;
    apply_alternative_mode_rule(s);
    EXPECT_EQ(s.window_mode_alternative, WindowMode::windowed);
}

class WindowModes : public WindowTest {
protected:
    // Where the window is and how big, as the render thread sees it after the queued change.
    void settle() {
        // Pumping comes before update() because a queued change has to run on this thread first,
        // and the window events it causes may only arrive in a later step.
        for (int i = 0; i < 3; ++i) window_.pumpEvents();
        window_.update();
    }
};

TEST_F(WindowModes, CreationReadsTheSettingsAndTheMonitor) {
    WindowSettings settings = small();
    settings.per_monitor_projections = true;
    settings.window_mode_alternative = WindowMode::windowed;
    CommandLineSwitches switches;
    switches.windowless = true;
    window_ = Window(ApplicationType::Player, "modes", settings, switches, nullptr);
    ASSERT_TRUE(window_.valid());
    // Creation writes back into the caller's settings: the per-monitor flag is cleared in favour
    // of separate_projections, and the clashing alternative is replaced.
    EXPECT_FALSE(settings.per_monitor_projections);
    EXPECT_EQ(settings.rendering_mode, RenderingMode::separate_projections);
    EXPECT_EQ(settings.window_mode_alternative, WindowMode::fullscreen);
    EXPECT_EQ(window_.monitorCount(), 1);  // Xvfb's one screen
    const Vec2i screen = TestUtil::primary_monitor_size();
    ASSERT_GT(screen.x, 0);
    EXPECT_EQ(window_.connectedMonitors()[0], (MonitorRect{0, 0, screen.x, screen.y}));
    EXPECT_EQ(window_.windowModeItemCount(), 3);
    EXPECT_EQ(window_.localSize(), (Vec2i{800, 600}));
    EXPECT_FALSE(window_.isExclusiveFullscreen());
    // The operator application asks for MSAA without a multisampled default framebuffer.
    EXPECT_FALSE(window_.isMsaaEnabled());
}

TEST_F(WindowModes, MsaaWithoutMultisampledDefaultFramebufferInTheOperatorApplication) {
    WindowSettings settings = small();
    settings.msaa = true;
    CommandLineSwitches switches;
    switches.windowless = true;
    window_ = Window(ApplicationType::Player, "msaa", settings, switches, nullptr);
    ASSERT_TRUE(window_.valid());
    EXPECT_TRUE(window_.isMsaaEnabled());
    // The GL function pointers must be loaded while the context is current, before the first gl
    // call below.
    ASSERT_TRUE(gladLoadGL(glfwGetProcAddress));
    // Starting at -1 means a query that writes nothing can't pass for zero samples.
    GLint samples = -1;
    glGetIntegerv(GL_SAMPLES, &samples);
    EXPECT_EQ(samples, 0);
    // A 4.5 core context is current on the creating thread.
    GLint major = 0, minor = 0, profile = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_EQ(major * 10 + minor, 45);
    EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT);
}

TEST_F(WindowModes, WindowedFullscreenCoversTheMonitorAndTogglesBack) {
    open();
    // Gives the window a known position, which update() takes in before the toggle saves it.
    api().pushEvent(WindowEvent::windowPosEvent(50, 60));
    window_.update();
    WindowSettings settings = small();
    settings.window_mode_alternative = WindowMode::windowed_fullscreen;
    WindowMode applied = WindowMode::windowed;
    window_.toggleFullscreen(settings, &applied);
    EXPECT_EQ(settings.window_mode, WindowMode::windowed_fullscreen);
    EXPECT_EQ(settings.window_mode_alternative, WindowMode::windowed);
    EXPECT_EQ(applied, WindowMode::windowed_fullscreen);
    // Leaving windowed mode saves the rectangle as corners: 50 + 800 = 850 and 60 + 600 = 660. The
    // second toggle restores the 800 x 600 size from it.
    EXPECT_EQ(window_.savedWindowedRect(), (WindowRect{50, 60, 850, 660}));
    settle();
    EXPECT_EQ(window_.localSize(), TestUtil::primary_monitor_size());

    window_.toggleFullscreen(settings, &applied);
    EXPECT_EQ(settings.window_mode, WindowMode::windowed);
    EXPECT_EQ(settings.window_mode_alternative, WindowMode::windowed_fullscreen);
    EXPECT_EQ(applied, WindowMode::windowed);
    settle();
    EXPECT_EQ(window_.localSize(), (Vec2i{800, 600}));
}

TEST_F(WindowModes, TogglesThatChangeNothing) {
    open();
    WindowSettings fromFullscreen = small();
    fromFullscreen.window_mode = WindowMode::fullscreen;
    fromFullscreen.window_mode_alternative = WindowMode::spanning_fullscreen;
    WindowMode applied = WindowMode::fullscreen;
    window_.toggleFullscreen(fromFullscreen, &applied);
    // Toggling out of exclusive fullscreen leaves the mode as it is, yet the alternative still
    // changes from spanning to windowed.
    EXPECT_EQ(fromFullscreen.window_mode, WindowMode::fullscreen);
    EXPECT_EQ(fromFullscreen.window_mode_alternative, WindowMode::windowed);

    WindowSettings bothWindowed = small();
    bothWindowed.window_mode_alternative = WindowMode::windowed;
    applied = WindowMode::windowed;
    window_.toggleFullscreen(bothWindowed, &applied);
    EXPECT_EQ(bothWindowed.window_mode, WindowMode::windowed);
    // The equal pair is resolved to a fullscreen alternative, but the toggle does not switch to
    // it, so both the mode and the applied value stay windowed.
    EXPECT_EQ(bothWindowed.window_mode_alternative, WindowMode::fullscreen);
    EXPECT_EQ(applied, WindowMode::windowed);
}

TEST_F(WindowModes, BackToWindowedWithoutASavedRectangle) {
    open();
    api().pushEvent(WindowEvent::windowPosEvent(0, 0));
    api().pushEvent(WindowEvent::windowResizeEvent(1000, 800));
    window_.update();
    WindowSettings settings = small();
    // The settings hold the target mode, windowed, and the second argument is the mode being left.
    // No toggle has saved a rectangle, so the default applies and not the 1000 x 800 reported
    // above.
    window_.applyFullscreenAndMonitorSettings(settings, WindowMode::windowed_fullscreen);
    settle();
    // {200, 200, 700, 500}: a 500 x 300 window.
    EXPECT_EQ(window_.localSize(), (Vec2i{500, 300}));
    int x = 0, y = 0;
    glfwGetWindowPos(window_.glfwWindow(), &x, &y);
    EXPECT_EQ(x, 200);
    EXPECT_EQ(y, 200);
}

TEST_F(WindowModes, ChoosingModesInTheSettingsPanel) {
    open();
    WindowSettings settings = small();
    bool restart = false;
    WindowMode lastApplied = WindowMode::windowed;
    window_.chooseWindowMode(settings, WindowMode::fullscreen, &restart, &lastApplied);
    EXPECT_TRUE(restart);  // exclusive fullscreen only at the next start
    EXPECT_EQ(settings.window_mode, WindowMode::fullscreen);
    EXPECT_EQ(settings.window_mode_alternative, WindowMode::windowed);
    EXPECT_EQ(lastApplied, WindowMode::windowed);

    // The restart flag is still true from the previous choice, so this call has to clear it as
    // well as apply the mode at once.
    window_.chooseWindowMode(settings, WindowMode::windowed_fullscreen, &restart, &lastApplied);
    EXPECT_FALSE(restart);
    EXPECT_EQ(lastApplied, WindowMode::windowed_fullscreen);
    settle();
    EXPECT_EQ(window_.localSize(), TestUtil::primary_monitor_size());
    window_.chooseFullscreenMonitor(settings, 0);  // unchanged: nothing applied
    EXPECT_EQ(settings.fullscreen_monitor, 0);
}

}  // namespace
}  // namespace Mirn
