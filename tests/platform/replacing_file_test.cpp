#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sys/stat.h>

#include "support/test_support.h"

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
