// Desktop capture through the real ximagesrc on an X server of the test's own: a window of a
// known colour over a root window of another, captured by the GStreamer source with the text the
// desktop-capture controls write, and the delivered pictures checked pixel by pixel. A second
// (virtual) RandR monitor over the right half shows that a monitor number picks its area.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "generated_settings/panorama_video_settings.h"
#include "gstreamer_source_fixture.h"
#include "modules/gstreamer/gstreamer_presets.h"
#include "platform/desktop_monitors.h"
#include "platform/platform.h"
#include "support/private_x_server.h"

// Xlib last: its macros (None, Status, Bool) would clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace Mirn {
namespace {

using TestUtil::GstreamerPlayer;

constexpr int kScreenW = 320, kScreenH = 240;
// The window straddles the middle of the screen: x 120..219, y 60..139.
constexpr int kWinX = 120, kWinY = 60, kWinW = 100, kWinH = 80;
constexpr unsigned long kRootColour = 0x20a040;    // 0xRRGGBB
constexpr unsigned long kWindowColour = 0xd04010;

class DesktopCapture : public TestUtil::GstreamerSourceTest {
protected:
    void SetUp() override {
        TestUtil::GstreamerSourceTest::SetUp();
        if (server_.display().empty()) GTEST_SKIP() << "Xvfb could not be started";
        savedDisplay_ = Platform::env_var("DISPLAY");
        setenv("DISPLAY", server_.display().c_str(), 1);  // ximagesrc and the monitor list follow it
        x_ = XOpenDisplay(server_.display().c_str());
        ASSERT_NE(x_, nullptr);
        const ::Window root = DefaultRootWindow(x_);
        XSetWindowBackground(x_, root, kRootColour);
        XClearWindow(x_, root);
        XSetWindowAttributes attributes{};
        attributes.background_pixel = kWindowColour;
        attributes.override_redirect = True;
        const ::Window window = XCreateWindow(x_, root, kWinX, kWinY, kWinW, kWinH, 0, CopyFromParent, InputOutput,
                                            CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
        XMapRaised(x_, window);
        XSync(x_, False);
        XWindowAttributes state{};
        for (int i = 0; i < 200 && XGetWindowAttributes(x_, window, &state) && state.map_state != IsViewable; ++i) {
            XSync(x_, False);
        }
        ASSERT_EQ(state.map_state, IsViewable);
    }
    void TearDown() override {
        TestUtil::GstreamerSourceTest::TearDown();
        if (x_ != nullptr) XCloseDisplay(x_);
        if (savedDisplay_) setenv("DISPLAY", savedDisplay_->c_str(), 1);
        else unsetenv("DISPLAY");
    }
    // A virtual monitor over the right half of the screen, beside the screen's own.
    void addRightHalfMonitor() {
        XRRMonitorInfo* monitor = XRRAllocateMonitor(x_, 0);
        monitor->name = XInternAtom(x_, "right-half", False);
        monitor->x = kScreenW / 2;
        monitor->y = 0;
        monitor->width = kScreenW / 2;
        monitor->height = kScreenH;
        monitor->mwidth = 80;
        monitor->mheight = 60;
        XRRSetMonitor(x_, DefaultRootWindow(x_), monitor);
        XSync(x_, False);
        XRRFreeMonitors(monitor);
    }
    // The latest picture of a capture of `text`, expected at `width` x `height`.
    std::optional<TestUtil::SubmittedFrame> capture(const std::string& text, int32_t width, int32_t height) {
        GstreamerPlayer& p = player(TestUtil::gstreamer_stream(text, VideoCaptureFormat::bgra, width, height));
        if (!p.runUntil([&] { return p.log->frameCount() >= 3; }, 30.0)) {
            ADD_FAILURE() << "no pictures; " << (p.pipeline() ? p.pipeline()->lastError() : std::string("no pipeline"));
            return std::nullopt;
        }
        return p.log->frames().back();
    }
    // The colour (0xRRGGBB) of a pixel of a BGRx picture.
    static unsigned long colour_at(const TestUtil::SubmittedFrame& f, int x, int y) {
        const uint8_t* p = f.planes[0].data() + (static_cast<size_t>(y) * f.width + x) * 4;
        return (static_cast<unsigned long>(p[2]) << 16) | (p[1] << 8) | p[0];
    }

    TestUtil::PrivateXServer server_{"320x240x24"};
    std::optional<std::string> savedDisplay_;
    Display* x_ = nullptr;
};

TEST_F(DesktopCapture, TheWholeScreenWithTheWindowWhereItIs) {
    Config::GstreamerScreencapSettings settings;  // monitor 0, no cursor
    const Platform::DesktopLayout layout = Platform::desktop_layout();
    ASSERT_EQ(layout.monitors.size(), 1u);
    const std::optional<std::string> text = screencap_pipeline_text(settings, layout);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "ximagesrc show-pointer=false ! video/x-raw, framerate=30/1");  // one monitor: the screen

    const auto frame = capture(*text, kScreenW, kScreenH);
    ASSERT_TRUE(frame.has_value());
    ASSERT_EQ(frame->width, kScreenW);
    ASSERT_EQ(frame->height, kScreenH);
    struct Probe {
        int x, y;
        unsigned long colour;
    };
    const Probe probes[] = {
        {5, 5, kRootColour},
        {kWinX - 1, kWinY + 10, kRootColour},
        {kWinX, kWinY, kWindowColour},
        {kWinX + kWinW - 1, kWinY + kWinH - 1, kWindowColour},
        {kWinX + kWinW, kWinY + kWinH, kRootColour},
        {kScreenW - 1, kScreenH - 1, kRootColour},
    };
    for (const Probe& probe : probes) {
        EXPECT_EQ(colour_at(*frame, probe.x, probe.y), probe.colour) << "at " << probe.x << ", " << probe.y;
    }
}

TEST_F(DesktopCapture, AMonitorNumberCapturesThatMonitorsArea) {
    addRightHalfMonitor();
    const Platform::DesktopLayout layout = Platform::desktop_layout();
    ASSERT_EQ(layout.monitors.size(), 2u);
    Config::GstreamerScreencapSettings settings;
    settings.cursor = true;
    for (int32_t i = 0; i < 2; ++i) {
        if (layout.monitors[static_cast<size_t>(i)].x == kScreenW / 2) settings.monitor = i;
    }
    const std::optional<std::string> text = screencap_pipeline_text(settings, layout);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "ximagesrc show-pointer=true startx=160 starty=0 endx=319 endy=239 ! video/x-raw, framerate=30/1");

    const auto frame = capture(*text, kScreenW / 2, kScreenH);
    ASSERT_TRUE(frame.has_value());
    ASSERT_EQ(frame->width, kScreenW / 2);
    ASSERT_EQ(frame->height, kScreenH);
    // The window's right part (screen x 160..219) is at the left edge of the picture. The pointer
    // sits at the screen's centre, on the left edge: probes keep away from it.
    EXPECT_EQ(colour_at(*frame, 20, kWinY + kWinH - 5), kWindowColour);
    EXPECT_EQ(colour_at(*frame, kWinX + kWinW - 160 - 1, kWinY + 5), kWindowColour);
    EXPECT_EQ(colour_at(*frame, kWinX + kWinW - 160, kWinY + 5), kRootColour);
    EXPECT_EQ(colour_at(*frame, 100, 200), kRootColour);

    // A monitor that does not exist gives no text.
    settings.monitor = 2;
    EXPECT_FALSE(screencap_pipeline_text(settings, layout).has_value());
}

}  // namespace
}  // namespace Mirn
