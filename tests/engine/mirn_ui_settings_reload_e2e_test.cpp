// The real mirn_ui on an X server of the test's own: its settings file, saved as an editor saves
// (a new file renamed over it), is reloaded by the file watcher and the changed value governs the
// running program, the interface's colour mode included. The program writes it readable by its
// owner only.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "generated_settings/mirn_settings.h"
#include "utils/file.h"
#include "utils/path.h"
#include "mirn_ui_process.h"

namespace Mirn {
namespace {

using TestUtil::log_text;
using TestUtil::MirnUi;
using TestUtil::wait_for;

constexpr const char* kOverrun = "Frame time monitor overrun";

TEST_F(MirnUi, ASettingsFileSavedByRenameOverTakesEffect) {
    ASSERT_TRUE(startOnOwnDisplay({}));
    ASSERT_TRUE(wait_for([this] { return file_exists(conf()); }, 30));
    // It holds the Shadertoy key: written readable by its owner only.
    EXPECT_EQ(std::filesystem::status(conf()).permissions() & std::filesystem::perms::mask,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    Option<Config::MirnSettings> current = Config::MirnSettings::New::load(conf().c_str());
    ASSERT_TRUE(current.hasValue());
    ASSERT_FALSE(current.value.statistics.frame_time_monitor);
    EXPECT_EQ(log_text(data_).find(kOverrun), std::string::npos);

    // Every frame takes longer than a microsecond: with the monitor on, each one is reported.
    current.value.statistics.frame_time_monitor = true;
    current.value.statistics.frame_time_monitor_threshold_ms = 0.001f;
    const std::string edited = root_ + "/mirn.conf.new";
    ASSERT_TRUE(current.value.save(edited.c_str(), true));
    ASSERT_EQ(std::rename(edited.c_str(), conf().c_str()), 0);

    ASSERT_TRUE(wait_for([this] { return log_text(data_).find("Settings reloaded from") != std::string::npos; }, 30))
        << log_text(data_);
    ASSERT_TRUE(wait_for([this] {
        const std::string text = log_text(data_);
        size_t reloaded = text.find("Settings reloaded from");
        return text.find(kOverrun, reloaded) != std::string::npos;
    }, 30)) << log_text(data_);
    EXPECT_EQ(terminate(), 0);
}

// The menu bar's titles ("File" to "Help", the sidebar's top left at scale 1): pixels of the accent's
// orange and of a light grey.
struct TitleColours {
    int32_t orange = 0;
    int32_t grey = 0;
};
TitleColours title_colours(const TestUtil::WindowPixels& image) {
    TitleColours c;
    for (int32_t y = 2; y < std::min(22, image.height); ++y) {
        for (int32_t x = 8; x < std::min(150, image.width); ++x) {
            const uint8_t* p = image.at(x, y);
            if (p[0] > p[2] + 80) ++c.orange;
            if (p[0] > 150 && std::abs(int(p[0]) - int(p[2])) < 20) ++c.grey;
        }
    }
    return c;
}

// gui_color_mode edited in the file is applied as the Application Settings panel applies it: the
// titles turn from the accent's orange to the monochrome mode's grey while the program runs.
TEST_F(MirnUi, AColourModeEditedInTheSettingsFileIsAppliedWhileItRuns) {
    Config::MirnSettings settings;  // the interface shown, in the accent's colours
    window_.applyTo(settings, TestUtil::kInterfaceWindow);
    std::filesystem::create_directories(path_directory(conf()));
    ASSERT_TRUE(settings.save(conf().c_str(), false));
    ASSERT_TRUE(startOnOwnDisplay({}));
    TitleColours colours;
    auto shows = [&](auto wanted) {
        return wait_for(
            [&] {
                TestUtil::WindowPixels image;
                if (!grabWindow(image)) return false;
                colours = title_colours(image);
                return wanted(colours);
            },
            30);
    };
    ASSERT_TRUE(shows([](const TitleColours& c) { return c.orange > 20; }))
        << colours.orange << " orange, " << colours.grey << " grey pixels in the titles";

    Option<Config::MirnSettings> current = Config::MirnSettings::New::load(conf().c_str());
    ASSERT_TRUE(current.hasValue());
    current.value.gui_color_mode = Config::GuiColorMode::monochrome;
    const std::string edited = root_ + "/mirn.conf.new";
    ASSERT_TRUE(current.value.save(edited.c_str(), true));
    ASSERT_EQ(std::rename(edited.c_str(), conf().c_str()), 0);
    ASSERT_TRUE(wait_for([this] { return log_text(data_).find("Settings reloaded from") != std::string::npos; }, 30))
        << log_text(data_);
    EXPECT_TRUE(shows([](const TitleColours& c) { return c.orange == 0 && c.grey > 20; }))
        << colours.orange << " orange, " << colours.grey << " grey pixels in the titles";
    EXPECT_EQ(terminate(), 0);
}

}  // namespace
}  // namespace Mirn
