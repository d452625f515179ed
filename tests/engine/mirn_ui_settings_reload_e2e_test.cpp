// The real mirn_ui on an X server of the test's own: its settings file, saved as an editor saves
// (a new file renamed over it), is reloaded by the file watcher and the changed value governs the
// running program. The program writes it readable by its owner only.

#include <gtest/gtest.h>

#include <cstdio>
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

}  // namespace
}  // namespace Mirn
