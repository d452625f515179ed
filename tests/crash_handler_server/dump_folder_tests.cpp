#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "crash_handler_server/dump_folder.h"
#include "server_process.h"

namespace Mirn::CrashServer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(CrashDumpFolder, FileNames)
{
    // 2024-03-05T14:07:09 UTC
    auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1709647629));
    struct Case {
        std::string application;
        std::string hash;
        std::string expected;
    };
    const Case cases[] = {
        {"A B  C", "3fa94c0e1234", "A_B__C_3fa94c0_2024-03-05_T_14_07_09.dmp"},
        {"Operator Station", "3fa94c0", "Operator_Station_3fa94c0_2024-03-05_T_14_07_09.dmp"},
        {"MirnVR", "3fa94c", "MirnVR_unknown_2024-03-05_T_14_07_09.dmp"},
        {"MirnVR", "", "MirnVR_unknown_2024-03-05_T_14_07_09.dmp"},
        // The seventh byte splits a character: no hash part.
        {"MirnVR", "abcdef\xc3\xa9", "MirnVR_unknown_2024-03-05_T_14_07_09.dmp"},
        {"", "abcdefg", "_abcdefg_2024-03-05_T_14_07_09.dmp"},
    };
    for (const Case& c : cases) {
        CrashInfo info;
        info.application_name = c.application;
        info.git_hash = c.hash;
        EXPECT_EQ(dump_file_name(info, when), c.expected);
    }
}

TEST(CrashDumpFolder, DumpPathIsInTheCrashesFolderOfTheUsersData)
{
    CrashServerTest::TempFolder home;
    ::setenv("LOCALAPPDATA", home.path().c_str(), 1);
    CrashInfo info;
    info.application_name = "MirnVR";
    fs::path path = build_dump_path(info);
    EXPECT_EQ(path.parent_path(), fs::path(home.path()) / "mirn" / "crashes");
    EXPECT_TRUE(path.filename().string().starts_with("MirnVR_unknown_20"));
    EXPECT_FALSE(fs::exists(path.parent_path()));  // made only when a dump is written
}

// Makes `count` entries, oldest first, each clearly younger than the one before.
std::vector<fs::path> make_entries(const fs::path& folder, int count, int firstIndex = 0)
{
    std::vector<fs::path> made;
    for (int i = firstIndex; i < firstIndex + count; ++i) {
        fs::path p = folder / ("entry" + std::to_string(100 + i) + (i % 5 == 3 ? "" : ".dmp"));
        if (i % 5 == 3) {
            fs::create_directory(p);
            std::ofstream(p / "inner.txt") << "x";  // a sub-folder with content counts as one entry
        } else {
            std::ofstream(p) << "dump " << i;
        }
        made.push_back(p);
        std::this_thread::sleep_for(15ms);
    }
    return made;
}

TEST(CrashDumpFolder, CleanUpKeepsTheTenNewestOnceAboveFifteen)
{
    for (int count : {15, 16, 18}) {
        CrashServerTest::TempFolder temp;
        fs::path folder = fs::path(temp.path()) / "crashes";
        fs::create_directory(folder);
        std::vector<fs::path> entries = make_entries(folder, count);
        std::string error;
        ASSERT_TRUE(remove_old_dumps(entries.back(), error)) << error;
        size_t removed = count > 15 ? size_t(count) - 10 : 0;
        for (size_t i = 0; i < entries.size(); ++i)
            EXPECT_EQ(fs::exists(entries[i]), i >= removed) << count << " entries, " << entries[i];
    }
}

TEST(CrashDumpFolder, EmptySubFoldersGoEvenBelowTheLimit)
{
    CrashServerTest::TempFolder temp;
    fs::path folder = fs::path(temp.path()) / "crashes";
    fs::create_directory(folder);
    std::vector<fs::path> entries = make_entries(folder, 4);
    fs::create_directory(folder / "empty");
    std::string error;
    ASSERT_TRUE(remove_old_dumps(entries.back(), error)) << error;
    EXPECT_FALSE(fs::exists(folder / "empty"));
    for (const fs::path& p : entries) EXPECT_TRUE(fs::exists(p)) << p;
}

TEST(CrashDumpFolder, PathWithoutParentFails)
{
    std::string error;
    EXPECT_FALSE(remove_old_dumps("dump.dmp", error));
    EXPECT_EQ(error, "Missing dump parent directory");
}

TEST(CrashDumpFolder, UnlistableFolderFails)
{
    std::string error;
    EXPECT_FALSE(remove_old_dumps("/nonexistent-mirn-folder/x.dmp", error));
    EXPECT_NE(error.find("/nonexistent-mirn-folder"), std::string::npos) << error;
}

}  // namespace
}  // namespace Mirn::CrashServer
