#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/child_of_test.h"
#include "support/test_support.h"

extern char** environ;

namespace fs = std::filesystem;

namespace Mirn::Platform {
namespace {

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ReplacingFile, TargetChangesOnlyAtCommit) {
    const std::string dir = TestUtil::make_temp_dir("replace");
    const std::string target = dir + "data.bin";
    TestUtil::write_text(target, "old");
    ReplacingFile file;
    ASSERT_EQ(file.open(target), 0);
    ASSERT_EQ(file.write("new ", 4), 0);
    ASSERT_EQ(file.write("bytes", 5), 0);
    EXPECT_EQ(TestUtil::read_text(target), "old");  // readers still see the old file
    EXPECT_EQ(names_in(dir).size(), 2u);              // plus the temporary one
    ASSERT_EQ(file.commit(), 0);
    EXPECT_EQ(TestUtil::read_text(target), "new bytes");
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"data.bin"});
    EXPECT_EQ(file.commit(), EBADF);  // closed after the commit
    EXPECT_EQ(file.write("x", 1), EBADF);
}

TEST(ReplacingFile, AbandonedWritesLeaveNoTrace) {
    const std::string dir = TestUtil::make_temp_dir("abandon");
    TestUtil::write_text(dir + "keep", "old");
    {
        ReplacingFile file;
        ASSERT_EQ(file.open(dir + "keep"), 0);
        ASSERT_EQ(file.write("partial", 7), 0);
    }  // destroyed without commit
    {
        ReplacingFile file;
        ASSERT_EQ(file.open(dir + "fresh"), 0);
        file.abandon();
    }
    EXPECT_EQ(TestUtil::read_text(dir + "keep"), "old");
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"keep"});
}

TEST(ReplacingFile, RefusesFoldersAndMissingParents) {
    const std::string dir = TestUtil::make_temp_dir("refuse");
    ReplacingFile file;
    EXPECT_EQ(file.open(dir), EISDIR);
    EXPECT_EQ(file.open(dir + "missing/f"), ENOENT);
    EXPECT_EQ(file.open(""), ENOENT);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{});
}

TEST(ReplacingFile, PermissionBits) {
    const std::string dir = TestUtil::make_temp_dir("mode");
    const mode_t old_mask = umask(022);
    {
        ReplacingFile file;
        ASSERT_EQ(file.open(dir + "new"), 0);
        ASSERT_EQ(file.commit(), 0);
        EXPECT_EQ(fs::status(dir + "new").permissions(), fs::perms(0644));  // 0666 less the umask
    }
    {
        ReplacingFile file;
        ASSERT_EQ(file.open(dir + "new", 0750), 0);
        ASSERT_EQ(file.commit(), 0);
        EXPECT_EQ(fs::status(dir + "new").permissions(), fs::perms(0750));
    }
    {
        ReplacingFile file;  // an existing file keeps its bits
        ASSERT_EQ(file.open(dir + "new"), 0);
        ASSERT_EQ(file.commit(), 0);
        EXPECT_EQ(fs::status(dir + "new").permissions(), fs::perms(0750));
    }
    umask(old_mask);
}

// A target its owner may not write (0444, 0555) is not replaced, whoever writes (root's access(2)
// would allow it, and a rename asks only for the folder's write bit): EACCES at the open, the
// target unchanged, no temporary file left. A file the owner may write goes as before.
TEST(ReplacingFile, ATargetReadOnlyForItsOwnerIsNotReplaced) {
    const std::string dir = TestUtil::make_temp_dir("read_only");
    for (const fs::perms mode : {fs::perms(0444), fs::perms(0555), fs::perms(0400)}) {
        const std::string target = dir + "locked";
        TestUtil::write_text(target, "kept");
        fs::permissions(target, mode);
        ReplacingFile file;
        EXPECT_EQ(file.open(target), EACCES);
        EXPECT_EQ(file.open(target, 0600, ReplacingFile::ModeFor::newFileOnly), EACCES);
        EXPECT_EQ(file.write("x", 1), EBADF);
        EXPECT_EQ(TestUtil::read_text(target), "kept");
        EXPECT_EQ(fs::status(target).permissions(), mode);
        EXPECT_EQ(names_in(dir), std::vector<std::string>{"locked"});
        fs::permissions(target, fs::perms(0644));
        fs::remove(target);
    }
    // Through a link too: the file it names decides.
    TestUtil::write_text(dir + "named", "kept");
    fs::permissions(dir + "named", fs::perms(0444));
    fs::create_symlink(dir + "named", dir + "link");
    ReplacingFile file;
    EXPECT_EQ(file.open(dir + "link"), EACCES);
    EXPECT_EQ(TestUtil::read_text(dir + "named"), "kept");
}

// ModeFor::newFileOnly: the mode is for a file made new; the file replaced keeps its own.
TEST(ReplacingFile, AModeForNewFilesOnlyLeavesTheReplacedFilesMode) {
    const std::string dir = TestUtil::make_temp_dir("mode_new");
    {
        ReplacingFile file;
        ASSERT_EQ(file.open(dir + "f", 0600, ReplacingFile::ModeFor::newFileOnly), 0);
        ASSERT_EQ(file.commit(), 0);
        EXPECT_EQ(fs::status(dir + "f").permissions(), fs::perms(0600));
    }
    fs::permissions(dir + "f", fs::perms(0640));
    {
        ReplacingFile file;
        ASSERT_EQ(file.open(dir + "f", 0600, ReplacingFile::ModeFor::newFileOnly), 0);
        ASSERT_EQ(file.write("new", 3), 0);
        ASSERT_EQ(file.commit(), 0);
        EXPECT_EQ(fs::status(dir + "f").permissions(), fs::perms(0640));
        EXPECT_EQ(TestUtil::read_text(dir + "f"), "new");
    }
    {
        ReplacingFile file;  // the mode for every new file, as before
        ASSERT_EQ(file.open(dir + "f", 0600), 0);
        ASSERT_EQ(file.commit(), 0);
        EXPECT_EQ(fs::status(dir + "f").permissions(), fs::perms(0600));
    }
}

// Another program (not ours) that runs until it is ended.
pid_t start_sleep() {
    const char* argv[] = {"sleep", "300", nullptr};
    pid_t pid = -1;
    return ::posix_spawnp(&pid, "sleep", nullptr, nullptr, const_cast<char* const*>(argv), environ) == 0 ? pid : -1;
}

// What a station killed mid-write leaves beside its settings, and what is never taken for that:
// the temporary files of writers that no longer run go (a pid no process has; a pid that a later
// process took over, its file older than that process; a pid that another program took over);
// a live writer's file stays (a child of this test's, a program of ours started before it wrote;
// this process's own write under way), and so does whatever is not exactly such a file of the
// user's in that folder.
TEST(ReplacingFile, TheFilesOfWritersThatEndedAreRemovedAndNoOthers) {
    const std::string dir = TestUtil::make_temp_dir("abandoned");
    TestUtil::WaitingChild ended;
    const pid_t dead = ended.pid();
    ASSERT_GT(dead, 0);
    ended.end();  // reaped: no process has that pid now
    TestUtil::WaitingChild live;
    ASSERT_GT(live.pid(), 0);
    const pid_t sleep = start_sleep();
    ASSERT_GT(sleep, 0);
    const std::string d = std::to_string(dead), l = std::to_string(live.pid());
    const auto file = [&dir](const std::string& name) {
        TestUtil::write_text(dir + name, "settings");
        ::chmod((dir + name).c_str(), 0600);
    };
    struct Case {
        std::string name;
        bool removed;
    };
    const std::vector<Case> cases = {
        {".mirn-write-" + d + "-3", true},  // its writer ended
        {".mirn-write-" + l + "-1", false},  // its writer runs
        {".mirn-write-" + l + "-2", true},  // older than the process with its pid
        {".mirn-write-" + std::to_string(sleep) + "-0", true},  // its pid is another program's now
        {".mirn-write-" + d + "-3.bak", false},  // not such a name
        {".mirn-write-" + d, false},
        {".mirn-write-0" + d + "-1", false},
        {".mirn-write-" + d + "-01", false},
        {"mirn-write-" + d + "-1", false},
        {".mirn-write-" + d + "-4", false},  // a folder
        {".mirn-write-" + d + "-5", false},  // a link (to a file of that name kept below)
    };
    for (const Case& c : cases) {
        if (c.name == ".mirn-write-" + d + "-4") {
            fs::create_directory(dir + c.name);
        } else if (c.name == ".mirn-write-" + d + "-5") {
            fs::create_symlink(dir + "sub/.mirn-write-" + d + "-6", dir + c.name);
        } else {
            file(c.name);
        }
    }
    fs::create_directory(dir + "sub");
    file("sub/.mirn-write-" + d + "-6");  // not in the folder itself
    // Last changed an hour before the live child started.
    const timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir + ".mirn-write-" + l + "-2").c_str(), times, 0), 0);
    std::vector<Case> all = cases;
    if (::geteuid() == 0) {  // another user's file: only root can make one
        file(".mirn-write-" + d + "-7");
        ASSERT_EQ(::chown((dir + ".mirn-write-" + d + "-7").c_str(), 65534, 65534), 0);
        all.push_back({".mirn-write-" + d + "-7", false});
    }
    // This process's own write under way.
    ReplacingFile writing;
    ASSERT_EQ(writing.open(dir + "target"), 0);
    ASSERT_EQ(writing.write("x", 1), 0);

    const AbandonedWrites result = remove_abandoned_replacing_files(dir);
    EXPECT_EQ(result.error, 0);
    EXPECT_TRUE(result.failed.empty());
    int removed = 0;
    for (const Case& c : all) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fs::exists(fs::symlink_status(dir + c.name)), !c.removed);
        removed += c.removed ? 1 : 0;
    }
    EXPECT_EQ(result.removed, removed);
    EXPECT_TRUE(fs::exists(dir + "sub/.mirn-write-" + d + "-6"));
    EXPECT_EQ(names_in(dir).size(), all.size() - static_cast<size_t>(removed) + 2);  // sub, and the write under way
    ASSERT_EQ(writing.commit(), 0);
    EXPECT_EQ(TestUtil::read_text(dir + "target"), "x");

    EXPECT_EQ(remove_abandoned_replacing_files(dir + "missing/").error, ENOENT);
    ::kill(sleep, SIGKILL);
    ::waitpid(sleep, nullptr, 0);
}

TEST(PlatformFiles, RemoveFileOnlyRemovesFiles) {
    const std::string dir = TestUtil::make_temp_dir("remove");
    TestUtil::write_text(dir + "f", "x");
    EXPECT_EQ(remove_file(dir + "f"), 0);
    EXPECT_FALSE(fs::exists(dir + "f"));
    EXPECT_EQ(remove_file(dir + "f"), ENOENT);
    fs::create_directory(dir + "sub");
    EXPECT_NE(remove_file(dir + "sub"), 0);
    EXPECT_TRUE(fs::is_directory(dir + "sub"));
}

}  // namespace
}  // namespace Mirn::Platform
