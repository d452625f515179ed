/*
 * Checks the path functions that touch the real file system: existence queries, creating and
 * listing directories, free space, copying, modified times and the working directory. Nearly every
 * test starts from its own folder made by TestUtil::make_temp_dir, whose name ends in '/', so
 * entry names are appended to it directly. Some questions go both to the Mirn functions and to
 * mirn_rs::path, which takes C strings. The failure cases also check what must stay as it was,
 * such as output variables, the copy target and the working directory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <unistd.h>

#include "support/test_support.h"
#include "utils/log_capture.h"
#include "mirn_rs/path.h"
#include "utils/path.h"

namespace fs = std::filesystem;

namespace Mirn {
namespace {

// Takes the vector by value, so the caller's list stays as it is and the result can be used inside
// an expectation. A file system promises no order for directory entries, so listings of several
// files are sorted before they are compared.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// 2020-01-01T00:00:00.25Z as a file time.
fs::file_time_type file_time(int64_t unix_seconds, int64_t nanoseconds) {
    // The sum counts nanoseconds from the Unix epoch and may be negative for earlier times.
    // from_sys is needed because the file clock can count from a different epoch than the system
    // clock.
    const auto sys = std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::seconds(unix_seconds) +
                                                                    std::chrono::nanoseconds(nanoseconds));
    return std::chrono::file_clock::from_sys(sys);
}

TEST(PathFs, ExistenceQueries) {
    const std::string dir = TestUtil::make_temp_dir("exist");
    TestUtil::write_text(dir + "f.txt", "x");
    fs::create_symlink(dir + "f.txt", dir + "link");
    // A symlink can be created without its target, so this entry exists in the folder but leads
    // nowhere.
    fs::create_symlink(dir + "gone", dir + "dangling");
    struct Case {
        std::string path;
        bool file;
        bool directory;
    };
    // The expected answers follow links: "link" counts as a file because its target is one, while
    // "dangling" is neither file nor directory.
    for (const Case& c : std::initializer_list<Case>{{dir + "f.txt", true, false},
                                                     {dir, false, true},
                                                     {dir + "link", true, false},
                                                     {dir + "dangling", false, false},
                                                     {dir + "missing", false, false},
                                                     {"", false, false}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(file_exists(c.path), c.file);
        EXPECT_EQ(directory_exists(c.path), c.directory);
        // exists() must agree with the other two queries taken together, so it gives false for the
        // dangling link even though the link itself is there.
        EXPECT_EQ(mirn_rs::path::exists(c.path.c_str()), c.file || c.directory);
    }
}

TEST(PathFs, CreateDirectories) {
    const std::string dir = TestUtil::make_temp_dir("mkdir");
    EXPECT_TRUE(create_directory(dir));  // already there
    EXPECT_TRUE(create_directories(dir + "a/b/c"));
    EXPECT_TRUE(directory_exists(dir + "a/b"));
    EXPECT_TRUE(directory_exists(dir + "a/b/c"));
    EXPECT_TRUE(create_directories(dir + "x/y/"));  // a trailing '/' names the same folder
    EXPECT_TRUE(directory_exists(dir + "x/y"));
    EXPECT_TRUE(create_directory(dir + "single"));
    // create_directory makes only the last component. "no" does not exist, so "no/parent" fails,
    // where create_directories would have made both.
    EXPECT_FALSE(create_directory(dir + "no/parent"));
    EXPECT_TRUE(mirn_rs::path::create_directories((dir + "rs/1/2").c_str()));
    // The second call finds all three levels in place and must still report success, so asking
    // again is harmless.
    EXPECT_TRUE(mirn_rs::path::create_directories((dir + "rs/1/2").c_str()));
}

TEST(PathFs, CreateDirectoriesFailsClearly) {
    const std::string dir = TestUtil::make_temp_dir("mkdir_fail");
    TestUtil::write_text(dir + "file", "x");
    {
        // The capture has to exist before the failing calls, because their messages are looked up
        // in it afterwards.
        TestUtil::LogCapture log;
        EXPECT_FALSE(create_directory(dir + "file"));  // a file holds the name: not a directory
        EXPECT_FALSE(create_directories(dir + "file"));
        EXPECT_FALSE(create_directories(dir + "file/sub/dir"));
        EXPECT_FALSE(create_directories(""));  // no '/', cannot be created
        // The message gives the full path that was asked for, then the component that stopped the
        // work: here "file", two levels above the requested "dir".
        EXPECT_TRUE(log.contains("Could not create directory " + dir + "file/sub/dir: " + dir + "file: Not a directory")) << log.all();
        EXPECT_TRUE(log.contains("Could not create directory : No such file or directory")) << log.all();
    }
    // The byte 0xFF cannot occur in valid UTF-8, so the call must refuse the path. The path is
    // relative, which is why the next check looks in the working directory to see that not even
    // the first level was made.
    EXPECT_FALSE(mirn_rs::path::create_directories("\xFF/bad"));
    EXPECT_FALSE(fs::exists("\xFF"));
}

TEST(PathFs, ListDirectory) {
    const std::string dir = TestUtil::make_temp_dir("list");
    const std::string normal = dir.substr(0, dir.size() - 1);  // normalised: no trailing '/'
    // With false only files are returned. With true directories come too, including "." and "..",
    // so even an empty folder then lists two names.
    EXPECT_TRUE(list_directory(dir.c_str(), false).empty());
    EXPECT_EQ(list_directory(dir.c_str(), true), (std::vector<std::string>{normal + "/.", normal + "/.."}));

    TestUtil::write_text(dir + "b.txt", "b");
    TestUtil::write_text(dir + "a file.bin", "a");
    ASSERT_TRUE(create_directory(dir + "sub"));
    // Listing does not descend: "inner" must be absent from both listings of `dir` below.
    TestUtil::write_text(dir + "sub/inner", "x");
    EXPECT_EQ(sorted(list_directory(dir.c_str(), false)),
              (std::vector<std::string>{normal + "/a file.bin", normal + "/b.txt"}));
    EXPECT_EQ(sorted(list_directory(dir.c_str(), true)),
              (std::vector<std::string>{normal + "/.", normal + "/..", normal + "/a file.bin", normal + "/b.txt",
                                        normal + "/sub"}));
    // The directory is normalised first: entries come back under the normalised name.
    const std::string roundabout = dir + "sub/../sub/./";
    // The ".." cancels the first "sub", and the "." and the final '/' drop out, which leaves
    // normal + "/sub" as the prefix of the one entry.
    EXPECT_EQ(list_directory(roundabout.c_str(), false), (std::vector<std::string>{normal + "/sub/inner"}));
    // A missing path and a plain file both give an empty list, without the two dot entries a
    // readable directory would have with true.
    EXPECT_TRUE(list_directory((dir + "missing").c_str(), true).empty());
    EXPECT_TRUE(list_directory((dir + "b.txt").c_str(), true).empty());
}

TEST(PathFs, DiskFreeSpace) {
    uint64_t free_bytes = 0;
    ASSERT_TRUE(disk_free_space(TestUtil::test_root(), free_bytes));
    EXPECT_GT(free_bytes, 0u);
    // 123 is a marker value: it must survive the failed call, so the output is written only on
    // success.
    uint64_t untouched = 123;
    EXPECT_FALSE(disk_free_space(TestUtil::test_root() + "missing/folder", untouched));
    EXPECT_EQ(untouched, 123u);
}

TEST(PathFs, CopyFileReplacesTarget) {
    const std::string dir = TestUtil::make_temp_dir("copy");
    std::string big(300000, '\0');
    // The pattern repeats every 251 bytes, and 251 is an odd prime. A block of a power-of-two size
    // that was lost or written twice would therefore shift the bytes after it and show up in the
    // comparison. The data also holds zero bytes, starting with the first, so a copy that treated
    // it as a C string would fail.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 % 251);
    TestUtil::write_text(dir + "src", big);
    TestUtil::write_text(dir + "dst", "old contents");
    ASSERT_TRUE(copy_file(dir + "src", dir + "dst"));
    EXPECT_EQ(TestUtil::read_text(dir + "dst"), big);
    // Here the target does not exist yet, while the copy above had to replace a shorter file.
    ASSERT_TRUE(copy_file(dir + "src", dir + "new"));
    EXPECT_EQ(TestUtil::read_text(dir + "new"), big);

    // The copy keeps the source's permission bits (plug-in copies stay executable).
    fs::permissions(dir + "src", fs::perms::owner_all | fs::perms::group_read, fs::perm_options::replace);
    // The mode is now 0740. A newly created file normally gets no execute bit, so "exec" can have
    // this mode only if the bits were carried over from the source.
    ASSERT_TRUE(copy_file(dir + "src", dir + "exec"));
    EXPECT_EQ(fs::status(dir + "exec").permissions(), fs::perms::owner_all | fs::perms::group_read);

    TestUtil::LogCapture log;
    EXPECT_FALSE(copy_file(dir + "missing", dir + "dst"));
    EXPECT_EQ(TestUtil::read_text(dir + "dst"), big);  // the target is untouched
    // copy_file does not create the folders leading to the target.
    EXPECT_FALSE(copy_file(dir + "src", dir + "no/such/dir/dst"));
    EXPECT_TRUE(log.contains("Could not copy " + dir + "missing")) << log.all();
    // No temporary file is left behind by the failed copies.
    EXPECT_EQ(sorted(list_directory(dir.c_str(), false)),
              sorted({dir.substr(0, dir.size() - 1) + "/dst", dir.substr(0, dir.size() - 1) + "/exec",
                      dir.substr(0, dir.size() - 1) + "/new", dir.substr(0, dir.size() - 1) + "/src"}));
}

TEST(PathFs, ModifiedTime) {
    const std::string dir = TestUtil::make_temp_dir("mtime");
    const std::string file = dir + "f";
    TestUtil::write_text(file, "x");
    fs::last_write_time(file, file_time(1577836800, 250000000));  // 2020-01-01T00:00:00.25Z
    // The quarter second must arrive in the nanoseconds field as 250000000, neither rounded away
    // nor added to the seconds.
    const std::optional<FileTime> t = file_modified_time(file);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->seconds, 1577836800u);
    EXPECT_EQ(t->nanoseconds, 250000000u);
    EXPECT_FALSE(file_modified_time(dir + "missing"));

    // Links are followed.
    fs::create_symlink(file, dir + "link");
    // The link was made just now, long after 2020, so the old time read through it can only be the
    // target's.
    uint64_t seconds = 0;
    uint32_t nanoseconds = 0;
    ASSERT_TRUE(mirn_rs::path::modified_time((dir + "link").c_str(), &seconds, &nanoseconds));
    EXPECT_EQ(seconds, 1577836800u);

    // Before the epoch: no answer, outputs untouched.
    fs::last_write_time(file, file_time(-86400, 0));
    // The file is now dated one day before the epoch, and -86400 has no value in unsigned seconds.
    // Setting 7 and 9 replaces the earlier results, so a write by the failing call would be
    // noticed.
    seconds = 7;
    nanoseconds = 9;
    EXPECT_FALSE(mirn_rs::path::modified_time(file.c_str(), &seconds, &nanoseconds));
    EXPECT_EQ(seconds, 7u);
    EXPECT_EQ(nanoseconds, 9u);

    // Any null pointer gives false without touching the other output.
    EXPECT_FALSE(mirn_rs::path::modified_time(file.c_str(), nullptr, &nanoseconds));
    EXPECT_EQ(nanoseconds, 9u);
    // `seconds` still holds 7 from above. It is checked once, after both this call and the one
    // with a null path.
    EXPECT_FALSE(mirn_rs::path::modified_time(file.c_str(), &seconds, nullptr));
    EXPECT_FALSE(mirn_rs::path::modified_time(nullptr, &seconds, &nanoseconds));
    EXPECT_EQ(seconds, 7u);
}

TEST(PathFs, ChangeDirectory) {
    // The working directory belongs to the whole process, so it is saved here and put back at the
    // end. Otherwise later tests in the same run would resolve relative paths from the temp
    // folder.
    const std::string before = current_directory();
    const std::string dir = TestUtil::make_temp_dir("cwd");
    ASSERT_EQ(change_directory(dir), 0);
    // Both sides go through canonical, since the temp folder may be reached through a link and the
    // two spellings could then differ.
    EXPECT_EQ(fs::canonical(current_directory()), fs::canonical(dir));
    // Success is 0 and failure is negative. The failed change must leave the process in `dir`,
    // which the next check confirms.
    EXPECT_LT(change_directory(dir + "missing"), 0);
    EXPECT_EQ(fs::canonical(current_directory()), fs::canonical(dir));
    ASSERT_EQ(change_directory(before), 0);
}

}  // namespace
}  // namespace Mirn
