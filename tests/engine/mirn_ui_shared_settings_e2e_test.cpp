// Two stations of one user started at once on one settings file (named on both command lines),
// each with a project of its own: both projects end in the file's recently-opened list, round
// after round. Each station writes only what it changed into what the file holds then, under the
// file's lock; each one's reload then takes the other's changes.

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "mirn_ui_process.h"
#include "utils/file.h"
#include "utils/path.h"

namespace Mirn {
namespace shared_settings_test {

using TestUtil::log_text;
using TestUtil::wait_for;

class MirnUiSharedSettings : public TestUtil::MirnUi {};

TEST_F(MirnUiSharedSettings, TwoStationsStartedAtOnceOnOneSettingsFileKeepBothProjectsInTheRecentList) {
    const std::string shared = root_ + "/site.conf";
    std::string projects[2];
    for (int s = 0; s < 2; ++s) {
        projects[s] = root_ + "/station" + std::to_string(s) + ".tproj";
        ASSERT_TRUE(TestUtil::project_of_text_scenes(10.0f, 1).save(projects[s].c_str(), false));
    }
    const auto names = [&](const std::string& path) {
        Option<Config::MirnSettings> saved = Config::MirnSettings::New::load(shared.c_str());
        if (!saved) return false;
        for (const Config::RecentlyOpenedProject& recent : saved.value.recently_opened_projects) {
            if (recent.project_path == path) return true;
        }
        return false;
    };
    int lost = 0;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        Config::MirnSettings settings;
        window_.applyTo(settings, TestUtil::kUnseenWindow);
        ASSERT_TRUE(settings.save(shared.c_str(), true));
        TestUtil::Process stations[2];
        std::string data[2];
        for (int s = 0; s < 2; ++s) {
            data[s] = root_ + "/round" + std::to_string(round) + "_" + std::to_string(s);
            ASSERT_TRUE(create_directories(data[s]));
        }
        for (int s = 0; s < 2; ++s) stations[s] = TestUtil::spawn_mirn_ui({projects[s], shared}, data[s], "");
        for (int s = 0; s < 2; ++s) {
            ASSERT_TRUE(wait_for([&] { return log_text(data[s]).find("First frame presented") != std::string::npos; }, 60))
                << TestUtil::station_evidence(data[s], stations[s].output);
        }
        const bool both = wait_for([&] { return names(projects[0]) && names(projects[1]); }, 20);
        if (!both) ++lost;
        for (TestUtil::Process& p : stations) {
            TestUtil::signal_process(p, SIGTERM);
            EXPECT_EQ(TestUtil::wait_exit(p.pid, 30), 0);
        }
        EXPECT_TRUE(both) << read_entire_text_file(shared);
    }
    std::printf("rounds in which one station's project was lost from the recent list: %d of 6\n", lost);
}

}  // namespace shared_settings_test
}  // namespace Mirn
