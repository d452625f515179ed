// The print-screen key in the real mirn_ui (exclusive full screen on an X server of the test's
// own, where the key takes a capture): the capture is the frame as the window shows it, the
// interface included, because the interface is drawn before the frame is copied out. With the
// interface shown the capture's sidebar holds the sidebar's pixels, not the scene's background;
// once the interface is hidden (Ctrl+H) the same place of the next capture is the background.

#include <gtest/gtest.h>


#include <cstdlib>
#include <string>
#include <vector>

#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "mirn_ui_process.h"
#include "utils/file.h"
#include "utils/path.h"
#include "window_layout.h"
#include "png_pixels.h"
#include "x11_close.h"

namespace Mirn {
namespace {

using TestUtil::log_text;
using TestUtil::wait_for;

using TestUtil::count_of;

// An image as RGB rows, top first (the window as read back, or a saved capture).
using Picture = TestUtil::WindowPixels;
using TestUtil::load_png;

double background_share(const Picture& p) {
    const uint8_t* bg = p.at(p.width - 40, p.height / 2);
    int32_t samples = 0, background = 0;
    for (int32_t y = 60; y < p.height * 9 / 10; y += 4) {
        for (int32_t x = 10; x < 300 && x < p.width; x += 4) {
            const uint8_t* q = p.at(x, y);
            ++samples;
            background += std::abs(q[0] - bg[0]) <= 12 && std::abs(q[1] - bg[1]) <= 12 && std::abs(q[2] - bg[2]) <= 12;
        }
    }
    return samples > 0 ? static_cast<double>(background) / samples : 1.0;
}

class MirnUiPrintScreen : public TestUtil::MirnUi {
protected:
    bool keys(const std::string& chord) { return xdotool("keydown " + chord + " sleep 0.3 keyup " + chord); }
    // Presses print-screen and waits for the program to say where it saved the capture (the n-th
    // in this run); the capture, or nothing.
    bool capture(size_t n, Picture& out) {
        if (!xdotool("mousemove 1500 500") || !keys("Print")) return false;
        if (!wait_for([&] { return count_of(log_text(data_), "Screenshot saved to ") >= n; }, 30)) return false;
        const std::string log = log_text(data_);
        size_t at = 0;
        for (size_t i = 0; i < n; ++i) at = log.find("Screenshot saved to ", i == 0 ? 0 : at + 1);
        const size_t start = at + std::string("Screenshot saved to ").size();
        const std::string path = log.substr(start, log.find('\n', start) - start);
        return load_png(path, out);
    }
};

TEST_F(MirnUiPrintScreen, ACaptureWithTheInterfaceShownHoldsTheSidebarAndWithItHiddenItDoesNot) {
    Config::ProjectSettings project;
    project.background_color = Vec3{0.1f, 0.5f, 0.3f};
    project.background_behaviour = Config::CameraBackgroundBehaviour::hide;
    project.grid_behaviour = Config::CameraGridBehaviour::hide;
    Config::SceneSettings scene;
    scene.scene_id = 0;
    project.scene_manager.scenes.push_back(scene);
    project.startup_scene = project.scene_manager.scenes[0].uuid;
    const std::string path = root_ + "/empty.tproj";
    ASSERT_TRUE(project.save(path.c_str(), false));
    Config::MirnSettings settings;
    settings.window.window_mode = Config::WindowMode::fullscreen;  // the key captures only there
    ASSERT_TRUE(create_directories(path_directory(conf())));
    ASSERT_TRUE(settings.save(conf().c_str(), false));
    ASSERT_TRUE(startOnOwnDisplay({path})) << "Xvfb could not be started";
    ASSERT_TRUE(wait_for([this] { return log_text(data_).find("First frame presented") != std::string::npos; }, 60))
        << log_text(data_);

    // The window shows the sidebar over the background.
    TestUtil::WindowPixels image;
    ASSERT_TRUE(wait_for([&] { return grabWindow(image) && image.width > 800 && background_share(image) < 0.2; },
                         30))
        << "the window shows no sidebar: " << background_share(image);
    ASSERT_GT(TestUtil::sidebar_width(image), 300);

    Picture shown;
    ASSERT_TRUE(capture(1, shown)) << log_text(data_);
    EXPECT_EQ(shown.width, image.width);
    EXPECT_EQ(shown.height, image.height);
    EXPECT_LT(background_share(shown), 0.2) << "the capture lacks the sidebar";

    // The interface hidden: the window and then the next capture show the background there.
    ASSERT_TRUE(keys("ctrl+h"));
    ASSERT_TRUE(wait_for([&] { return grabWindow(image) && background_share(image) > 0.95; }, 30))
        << "the interface did not hide: " << background_share(image);
    Picture hidden;
    ASSERT_TRUE(capture(2, hidden)) << log_text(data_);
    EXPECT_GT(background_share(hidden), 0.95) << "the capture shows an interface that the window does not";

    EXPECT_EQ(terminate(), 0);
}

}  // namespace
}  // namespace Mirn
