// Two stations on one settings file: what one station changed since it last wrote or read the
// file goes into what the file holds now, field by field, so the other station's changes stay.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings_merge.h"
#include "generated_settings/mirn_settings.h"

namespace Mirn::Config {
namespace settings_merge_test {

RecentlyOpenedProject recent(const std::string& path, const std::string& time) {
    RecentlyOpenedProject entry;
    entry.project_path = path;
    entry.last_open_time = time;
    return entry;
}

std::vector<std::string> paths(const std::vector<RecentlyOpenedProject>& list) {
    std::vector<std::string> out;
    for (const RecentlyOpenedProject& p : list) out.push_back(p.project_path);
    return out;
}

TEST(SettingsMerge, EachStationsChangesStayFieldByFieldAndTheRecentListKeepsBoth) {
    MirnSettings base;
    base.window.width = 1000;
    base.recently_opened_projects = {recent("/p/old.tproj", "2027-01-01T10:00:00")};
    // The other station: a window height and a project opened.
    MirnSettings disk = base;
    disk.window.height = 700;
    disk.recently_opened_projects.insert(disk.recently_opened_projects.begin(), recent("/p/a.tproj", "2027-01-02T10:00:01"));
    // This station: the window width in the same group, a log switch and another project opened.
    MirnSettings mine = base;
    mine.window.width = 1200;
    mine.log.use_syslog = !base.log.use_syslog;
    mine.recently_opened_projects.insert(mine.recently_opened_projects.begin(), recent("/p/b.tproj", "2027-01-02T10:00:02"));

    const MirnSettings merged = merge_own_changes(disk, base, mine);
    EXPECT_EQ(merged.window.width, 1200);
    EXPECT_EQ(merged.window.height, 700);
    EXPECT_EQ(merged.log.use_syslog, mine.log.use_syslog);
    EXPECT_EQ(paths(merged.recently_opened_projects),
              (std::vector<std::string>{"/p/b.tproj", "/p/a.tproj", "/p/old.tproj"}));
}

TEST(SettingsMerge, AnEntryThisStationRemovedStaysRemovedAndAClearedListStaysClearedOfIt) {
    MirnSettings base;
    base.recently_opened_projects = {recent("/p/x.tproj", "2027-01-01T10:00:00"), recent("/p/y.tproj", "2027-01-01T09:00:00")};
    MirnSettings disk = base;
    disk.recently_opened_projects.insert(disk.recently_opened_projects.begin(), recent("/p/z.tproj", "2027-01-02T10:00:00"));
    MirnSettings mine = base;
    mine.recently_opened_projects.clear();  // "Clear recent projects list" here
    const MirnSettings merged = merge_own_changes(disk, base, mine);
    EXPECT_EQ(paths(merged.recently_opened_projects), std::vector<std::string>{"/p/z.tproj"});
    // Nothing changed here: the file stays as the other station wrote it.
    EXPECT_EQ(merge_own_changes(disk, base, base), disk);
}

}  // namespace settings_merge_test
}  // namespace Mirn::Config
