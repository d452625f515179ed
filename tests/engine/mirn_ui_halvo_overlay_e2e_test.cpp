// The Halvo operator's overlay in the real mirn_ui on its own X display, shown by a test plug-in
// that runs it on an operator state of its own (halvo_overlay_probe.so, a global entity): the
// overlay's own Dear ImGui copy, fonts and painter beside the program's GUI. Read back from the
// window: the 40-high top bar in the panel fill with the orange menu icon; an xdotool click on
// the menu icon opens the 400-wide side panel. With the program's interface shown, the overlay
// sits beside its 400-wide sidebar and below its 24-high menu bar, and the interface still draws
// and answers: its own pixels are there and a click on the overlay does not reach it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "generated_settings/entity_settings.h"
#include "generated_settings/mirn_settings.h"
#include "halvo_overlay_pixels.h"
#include "mirn_ui_process.h"
#include "utils/file.h"
#include "utils/path.h"

namespace Mirn {
namespace {

using TestUtil::log_text;
using TestUtil::MirnUi;
using TestUtil::wait_for;

constexpr const char* kProbeUuid = "6c0d5e3a-91b2-4f7c-8a1e-3d9b2c7f4e15";

using TestUtil::count_in;

bool panel_fill(const uint8_t* p) { return TestUtil::halvo_panel_fill(p); }

class HalvoOverlayInProgram : public MirnUi {
protected:
    // The probe in the program's plug-in folder, its global entity switched on, and the program
    // started on its own display with the interface hidden or shown.
    bool startWithProbe(bool hideGui) {
        const std::string plugins = root_ + "/plugins/";
        EXPECT_TRUE(create_directories(plugins));
        EXPECT_TRUE(copy_file(MIRN_HALVO_OVERLAY_PROBE, plugins + "halvo_overlay_probe.so"));
        Config::EntitySettings probe;
        probe.disabled = false;
        probe.type = Config::EntityType::plugin_entity;
        probe.typeData.plugin_entity().type_id = kProbeUuid;
        EXPECT_TRUE(probe.save((plugins + "halvo_overlay_probe_" + kProbeUuid + ".conf").c_str(), true));
        Config::MirnSettings settings;
        settings.additional_plugin_path = plugins;
        settings.window.hide_gui = hideGui;
        EXPECT_TRUE(create_directories(path_directory(conf())));
        EXPECT_TRUE(settings.save(conf().c_str(), true));
        if (!startOnOwnDisplay({})) return false;
        return wait_for([&] { return log_text(data_).find("halvo overlay probe frame") != std::string::npos; }, 60);
    }
    // Waits for a window picture that `check` accepts.
    bool waitForPicture(const std::function<bool(const TestUtil::WindowPixels&)>& check, double seconds = 30) {
        return wait_for([&] { return grabWindow(image_) && image_.width >= 1000 && image_.height >= 600 && check(image_); }, seconds);
    }
    // The orange pixels of the rectangle.
    static int orange_in(const TestUtil::WindowPixels& w, int x0, int y0, int x1, int y1) {
        return count_in(w, x0, y0, x1, y1, TestUtil::halvo_orange);
    }
    // Light grey text pixels (the program's labels) of the rectangle.
    static int light_in(const TestUtil::WindowPixels& w, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const uint8_t* p = w.at(x, y);
                n += p[0] > 150 && std::abs(p[0] - p[1]) < 12 && std::abs(p[1] - p[2]) < 12;
            }
        return n;
    }
    // Clicks the middle of the orange pixels of the rectangle (an icon of the overlay).
    bool clickOrange(int x0, int y0, int x1, int y1) {
        const auto centre = TestUtil::centre_of(image_, x0, y0, x1, y1, TestUtil::halvo_orange);
        if (!centre || !pointAt(centre->first, centre->second)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return xdotool("mousedown 1 sleep 0.2 mouseup 1");
    }
    void expectCleanLog() {
        const std::string log = log_text(data_);
        EXPECT_EQ(log.find("Panic occurred"), std::string::npos) << log;
        EXPECT_EQ(log.find("too old"), std::string::npos) << log;
        EXPECT_EQ(log.find("has no overlay"), std::string::npos) << log;
    }
    TestUtil::WindowPixels image_;
};

TEST_F(HalvoOverlayInProgram, TopBarShowsAndTheMenuOpensTheSidePanel) {
    ASSERT_TRUE(startWithProbe(true)) << log_text(data_);
    // The bar over the full width, 40 high; the menu icon orange at its left.
    const bool bar = waitForPicture([](const TestUtil::WindowPixels& w) {
        for (int x : {200, w.width / 2, w.width - 20}) {
            if (!panel_fill(w.at(x, 20)) || panel_fill(w.at(x, 45))) return false;
        }
        return orange_in(w, 0, 0, 60, 40) > 10;
    });
    ASSERT_TRUE(bar) << log_text(data_);
    EXPECT_FALSE(panel_fill(image_.at(image_.width / 2, 41)));
    EXPECT_FALSE(panel_fill(image_.at(200, 300)));  // the side panel is closed

    ASSERT_TRUE(clickOrange(0, 0, 60, 40));
    ASSERT_TRUE(wait_for([&] { return log_text(data_).find("halvo overlay probe panel 1") != std::string::npos; }, 30))
        << log_text(data_);
    // A panel 400 wide below the bar, the scene beside it.
    const bool panel = waitForPicture([](const TestUtil::WindowPixels& w) {
        return panel_fill(w.at(200, 300)) && panel_fill(w.at(390, 300)) && !panel_fill(w.at(410, 300)) &&
               !panel_fill(w.at(700, 300));
    });
    EXPECT_TRUE(panel);
    expectCleanLog();
    ASSERT_EQ(terminate(), 0);
    expectCleanLog();
}

TEST_F(HalvoOverlayInProgram, BesideTheProgramsOwnInterface) {
    ASSERT_TRUE(startWithProbe(false)) << log_text(data_);
    // The bar starts beside the sidebar and below the menu bar: rows 24 to 63 from x 400 on.
    const bool bar = waitForPicture([](const TestUtil::WindowPixels& w) {
        return panel_fill(w.at(w.width / 2, 44)) && panel_fill(w.at(w.width - 20, 44)) && !panel_fill(w.at(w.width / 2, 12)) &&
               !panel_fill(w.at(w.width / 2, 70)) && orange_in(w, 400, 24, 460, 64) > 10;
    });
    ASSERT_TRUE(bar) << log_text(data_);
    // The program's own sidebar still draws its accent-coloured text left of the overlay, and
    // answers: a click on the probe's header opens the connection panel under it, whose labels
    // ("Server Address", the two switches) are light text where the next headers' orange was.
    EXPECT_GT(orange_in(image_, 0, 30, 400, image_.height), 50);
    const int before = light_in(image_, 0, 236, 140, 330);
    ASSERT_TRUE(pointAt(120, 224));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(xdotool("mousedown 1 sleep 0.2 mouseup 1"));
    EXPECT_TRUE(waitForPicture([&](const TestUtil::WindowPixels& w) { return light_in(w, 0, 236, 140, 330) > before + 100; }))
        << before << " -> " << light_in(image_, 0, 236, 140, 330);
    // The overlay takes the pointer beside the interface too: its menu opens the side panel.
    ASSERT_TRUE(waitForPicture([](const TestUtil::WindowPixels& w) { return orange_in(w, 400, 24, 460, 64) > 10; }));
    ASSERT_TRUE(clickOrange(400, 24, 460, 64));
    EXPECT_TRUE(wait_for([&] { return log_text(data_).find("halvo overlay probe panel 1") != std::string::npos; }, 30))
        << log_text(data_);
    EXPECT_TRUE(waitForPicture([](const TestUtil::WindowPixels& w) {
        return panel_fill(w.at(600, 300)) && panel_fill(w.at(790, 300)) && !panel_fill(w.at(810, 300));
    }));
    expectCleanLog();
    ASSERT_EQ(terminate(), 0);
}

}  // namespace
}  // namespace Mirn
