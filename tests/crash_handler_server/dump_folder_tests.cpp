#include <algorithm>
#include <cstdio>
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
    const std::string stamp = "_2024-03-05_T_14_07_09.dmp";
    const Case cases[] = {
        {"A B  C", "3fa94c0e1234", "A_B__C_3fa94c0" + stamp},
        {"Operator Station", "3fa94c0", "Operator_Station_3fa94c0" + stamp},
        {"MirnVR", "3fa94c", "MirnVR_unknown" + stamp},
        {"MirnVR", "", "MirnVR_unknown" + stamp},
        // The seventh byte splits a character: no hash part.
        {"MirnVR", "abcdef\xc3\xa9", "MirnVR_unknown" + stamp},
        {"", "abcdefg", "_abcdefg" + stamp},
        // A name from a client is one piece of a file name, whatever it holds.
        {"/tmp/victim/x", "abcdefg", "_tmp_victim_x_abcdefg" + stamp},
        {"../victim", "abcdefg", "___victim_abcdefg" + stamp},
        {"..\\victim", "abcdefg", "___victim_abcdefg" + stamp},
        {std::string("Mirn\0VR\n\x7f", 9), "abcdefg", "Mirn_VR__" "_abcdefg" + stamp},
        {"v1.2...3", "abcdefg", "v1.2___3_abcdefg" + stamp},
        {"Mirn", "../../x", "Mirn_______x" + stamp},
        {"Stra\xc3\x9f" "e", "abcdefg", "Stra\xc3\x9f" "e_abcdefg" + stamp},
        // Every control character (C1 too: NEL U+0085, CSI U+009B, and the ends of the range)
        // and the line and paragraph separators become '_', one per byte (the hash part stays
        // 7 bytes); a no-break space (no control) stays.
        {"Mirn\xc2\x85VR", "abcdefg", "Mirn__VR_abcdefg" + stamp},
        {"Mirn\xc2\x9b" "31mVR", "abcdefg", "Mirn__31mVR_abcdefg" + stamp},
        {"\xc2\x80" "A\xc2\x9f", "abcdefg", "__A___abcdefg" + stamp},
        {"A\xe2\x80\xa8" "B\xe2\x80\xa9" "C", "abcdefg", "A___B___C_abcdefg" + stamp},
        {"Mirn\xc2\xa0VR", "abcdefg", "Mirn\xc2\xa0VR_abcdefg" + stamp},
        {"Mirn", "ab\xc2\x85" "cde", "Mirn_ab__cde" + stamp},
        // Bytes of no character: one '_' each.
        {"Mirn\x85VR", "abcdefg", "Mirn_VR_abcdefg" + stamp},
        {"\xff\xfeX", "abcdefg", "__X_abcdefg" + stamp},
        // A name that would start with a dot (hidden from listings) starts with '_'.
        {".hidden", "abcdefg", "_hidden_abcdefg" + stamp},
        {".", "abcdefg", "__abcdefg" + stamp},
        {".a.b", "abcdefg", "_a.b_abcdefg" + stamp},
        // Cut to 200 bytes, on a character boundary (199 bytes, then a 2-byte character).
        {std::string(199, 'a') + "\xc3\xa9" + "tail", "abcdefg", std::string(199, 'a') + "_abcdefg" + stamp},
        {std::string(300, 'b'), "abcdefg", std::string(200, 'b') + "_abcdefg" + stamp},
    };
    for (const Case& c : cases) {
        CrashInfo info;
        info.application_name = c.application;
        info.git_hash = c.hash;
        const std::string name = dump_file_name(info, when);
        EXPECT_EQ(name, c.expected) << c.application;
        EXPECT_TRUE(is_dump_file_name(name)) << name;
        EXPECT_EQ(fs::path(name).filename(), fs::path(name)) << name;
        EXPECT_LE(name.size(), 255u);
    }
}

TEST(CrashDumpFolder, OnlyTheServersOwnNamesCountAsDumps)
{
    const std::pair<std::string, bool> cases[] = {
        {"MirnVR_3fa94c0_2024-03-05_T_14_07_09.dmp", true},
        {"_unknown_2024-03-05_T_14_07_09.dmp", true},
        {"A_B__C_3fa94c0_2024-03-05_T_14_07_09.dmp", true},
        {"MirnVR_3fa94c_2024-03-05_T_14_07_09.dmp", false},  // a 6-byte hash part
        {"MirnVR_3fa94c0_2024-03-05_T_14_07_9.dmp", false},
        {"MirnVR_3fa94c0_2024-03-05T14_07_09.dmp", false},
        {"MirnVR_3fa94c0_2024-03-05_T_14_07_09.txt", false},
        {"old_1.dmp", false},
        {"notes.txt", false},
        {"", false},
    };
    for (const auto& [name, ours] : cases) EXPECT_EQ(is_dump_file_name(name), ours) << name;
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

// Makes `count` dumps of this server's naming, oldest first, each clearly younger than the one
// before.
std::vector<fs::path> make_dumps(const fs::path& folder, int count)
{
    std::vector<fs::path> made;
    for (int i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "MirnVR_0123456_2020-01-01_T_00_00_%02d.dmp", i);
        made.push_back(folder / name);
        std::ofstream(made.back()) << "dump " << i;
        std::this_thread::sleep_for(15ms);
    }
    return made;
}

// Everything in the folder that is not a dump of this server: older than every dump.
struct Others {
    fs::path file, folder, inner, emptyFolder, link, oddName;
    explicit Others(const fs::path& crashes)
        : file(crashes / "notes.txt"), folder(crashes / "keep"), inner(folder / "MirnVR_0123456_2019-01-01_T_00_00_00.dmp"),
          emptyFolder(crashes / "empty"), link(crashes / "MirnVR_0123456_2019-01-01_T_00_00_01.dmp"),
          oddName(crashes / "old_1.dmp")
    {
        std::ofstream(file) << "x";
        fs::create_directory(folder);
        std::ofstream(inner) << "x";
        fs::create_directory(emptyFolder);
        fs::create_symlink(file, link);
        std::ofstream(oddName) << "x";
        std::this_thread::sleep_for(15ms);
    }
    void expect_untouched() const
    {
        for (const fs::path& p : {file, folder, inner, emptyFolder, oddName}) EXPECT_TRUE(fs::exists(p)) << p;
        EXPECT_TRUE(fs::is_symlink(link));
    }
};

TEST(CrashDumpFolder, CleanUpKeepsTheTenNewestDumpsOnceAboveFifteenAndTouchesNothingElse)
{
    for (int count : {15, 16, 18}) {
        SCOPED_TRACE(count);
        CrashServerTest::TempFolder temp;
        fs::path folder = fs::path(temp.path()) / "crashes";
        fs::create_directory(folder);
        const Others others(folder);
        std::vector<fs::path> dumps = make_dumps(folder, count);
        std::string error;
        ASSERT_TRUE(remove_old_dumps(dumps.back(), error)) << error;
        size_t removed = count > 15 ? size_t(count) - 10 : 0;
        for (size_t i = 0; i < dumps.size(); ++i) EXPECT_EQ(fs::exists(dumps[i]), i >= removed) << dumps[i];
        others.expect_untouched();
    }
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
