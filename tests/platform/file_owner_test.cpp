// The per-user folder's modes under any umask, and whether a file is this user's alone.

#include "platform/file_owner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace Mirn::Platform {
namespace {

int mode_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// The process's umask for the scope of one case.
struct Umask {
    mode_t saved;
    explicit Umask(mode_t mask) : saved(::umask(mask)) {}
    ~Umask() { ::umask(saved); }
};

TEST(PrivateFolder, MadeAndClosedTo0700WhateverTheUmaskExistingParentsAsTheyAre) {
    for (const mode_t mask : {mode_t(0000), mode_t(0022), mode_t(0077), mode_t(0700)}) {
        SCOPED_TRACE(mask);
        const std::string root = TestUtil::make_temp_dir("private_folder");
        ::chmod(root.c_str(), 0755);
        const Umask umask(mask);
        const std::string folder = root + "/share/mirn/";
        ASSERT_TRUE(make_private_folder(folder));
        EXPECT_EQ(mode_of(root + "/share"), 0700);
        EXPECT_EQ(mode_of(root + "/share/mirn"), 0700);
        EXPECT_EQ(mode_of(root), 0755);  // a parent that was there stays as it was

        // An earlier start under umask 0000 left it open to all: closed again.
        ::chmod((root + "/share/mirn").c_str(), 0777);
        ::chmod((root + "/share").c_str(), 0777);
        ASSERT_TRUE(make_private_folder(folder + "crashes"));
        EXPECT_EQ(mode_of(root + "/share/mirn/crashes"), 0700);
        EXPECT_EQ(mode_of(root + "/share/mirn"), 0777);  // not the folder asked for
        ASSERT_TRUE(make_private_folder(folder));
        EXPECT_EQ(mode_of(root + "/share/mirn"), 0700);
        EXPECT_EQ(mode_of(root + "/share"), 0777);
    }
    const std::string file = TestUtil::make_temp_dir("private_folder") + "/file";
    TestUtil::write_text(file, "x");
    EXPECT_FALSE(make_private_folder(file));
}

TEST(ForeignFile, ThisUsersFileIsTakenOthersWritableAndOtherUsersAreNot) {
    const std::string dir = TestUtil::make_temp_dir("foreign_file");
    const std::string path = dir + "/mirn.conf";
    EXPECT_EQ(foreign_file_refusal(path), "");  // nothing there yet
    TestUtil::write_text(path, "x");
    struct Case {
        int mode;
        std::string refusal;
    };
    for (const Case& c : {Case{0600, ""}, Case{0644, ""}, Case{0666, "others may write it (mode 0666)"},
                          Case{0602, "others may write it (mode 0602)"}}) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(c.mode)), 0);
        EXPECT_EQ(foreign_file_refusal(path), c.refusal);
    }
    if (::geteuid() == 0) {
        ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        EXPECT_EQ(foreign_file_refusal(path), "it belongs to " + user_name(65534) + ", not to this user, " + user_name(0));
        // Behind a link: the file the link names decides.
        const std::string link = dir + "/link.conf";
        std::filesystem::create_symlink(path, link);
        EXPECT_EQ(foreign_file_refusal(link), foreign_file_refusal(path));
    }
}

}  // namespace
}  // namespace Mirn::Platform
