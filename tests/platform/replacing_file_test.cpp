#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/file_sharing.h"
#include "support/no_chmod_mount.h"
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

// ModeFor::newFileOnly: the mode is for a file made new; the file replaced keeps its owner's bits,
// and its group's and others' only as far as the mode grants them (0600: none).
TEST(ReplacingFile, AModeForNewFilesOnlyLeavesTheReplacedFilesMode) {
    const std::string dir = TestUtil::make_temp_dir("mode_new");
    {
        ReplacingFile file;
        ASSERT_EQ(file.open(dir + "f", 0600, ReplacingFile::ModeFor::newFileOnly), 0);
        ASSERT_EQ(file.commit(), 0);
        EXPECT_EQ(fs::status(dir + "f").permissions(), fs::perms(0600));
    }
    struct Case {
        int given, kept;
    };
    for (const Case c : {Case{0700, 0700}, Case{0640, 0600}, Case{0644, 0600}, Case{0600, 0600}}) {
        SCOPED_TRACE(c.given);
        fs::permissions(dir + "f", fs::perms(c.given));
        ReplacingFile file;
        ASSERT_EQ(file.open(dir + "f", 0600, ReplacingFile::ModeFor::newFileOnly), 0);
        ASSERT_EQ(file.write("new", 3), 0);
        ASSERT_EQ(file.commit(), 0);
        EXPECT_EQ(fs::status(dir + "f").permissions(), fs::perms(c.kept));
        EXPECT_EQ(TestUtil::read_text(dir + "f"), "new");
    }
    {
        ReplacingFile file;  // the mode for every new file, as before
        ASSERT_EQ(file.open(dir + "f", 0600), 0);
        ASSERT_EQ(file.commit(), 0);
        EXPECT_EQ(fs::status(dir + "f").permissions(), fs::perms(0600));
    }
}

// What a station killed mid-write leaves beside its settings or a project, and what is never
// taken for that. A temporary file goes when no writer holds its lock and it is older than the
// bound, whatever pid its name gives (pid 1 runs here; this process's own pid too): the pid says
// nothing of a writer in another PID namespace or on another machine. A file whose lock a writer
// holds stays however old (a live ReplacingFile holds its own), and so does a young one (a writer
// between its create and its lock, or one whose lock a share does not pass on), and whatever is
// not exactly such a regular file of the user's in that folder.
TEST(ReplacingFile, OnlyWritesNoOneHoldsAndOlderThanTheBoundAreRemoved) {
    const std::string dir = TestUtil::make_temp_dir("abandoned");
    const time_t now = ::time(nullptr);
    const time_t old = now - kAbandonedWriteAge.count() - 60;
    const time_t young = now - 5;
    const auto changed_at = [&dir](const std::string& name, time_t when) {
        const timespec times[2] = {{when, 0}, {when, 0}};
        return ::utimensat(AT_FDCWD, (dir + name).c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
    };
    std::vector<int> locks;  // the writers' open files, another open of the file each
    const std::string self = std::to_string(::getpid());
    struct Case {
        std::string name;
        time_t changed;
        bool held;
        bool removed;
    };
    std::vector<Case> cases = {
        {".mirn-write-1-3", old, false, true},          // pid 1 runs here: no matter
        {".mirn-write-" + self + "-9", old, false, true},  // nor does this process's own pid
        {".mirn-write-4194000-0", old, false, true},
        {".mirn-write-4194000-1", young, false, false},    // too young to tell
        {".mirn-write-2-0", old, true, false},            // a writer holds it
        {".mirn-write-2-1", young, true, false},
        {".mirn-write-7-3.bak", old, false, false},       // not such a name
        {".mirn-write-7", old, false, false},
        {".mirn-write-07-1", old, false, false},
        {".mirn-write-0-1", old, false, false},
        {"mirn-write-7-1", old, false, false},
        {".mirn-write-7-4", old, false, false},  // a folder
        {".mirn-write-7-5", old, false, false},  // a link (to a file of that name kept below)
        {".mirn-write-7-8", old, false, false},  // a FIFO: never opened for long
    };
    fs::create_directory(dir + "sub");
    TestUtil::write_text(dir + "sub/.mirn-write-7-6", "settings");  // not in the folder itself
    ASSERT_TRUE(changed_at("sub/.mirn-write-7-6", old));
    for (const Case& c : cases) {
        if (c.name == ".mirn-write-7-4") {
            fs::create_directory(dir + c.name);
        } else if (c.name == ".mirn-write-7-5") {
            fs::create_symlink(dir + "sub/.mirn-write-7-6", dir + c.name);
        } else if (c.name == ".mirn-write-7-8") {
            ASSERT_EQ(::mkfifo((dir + c.name).c_str(), 0600), 0);
        } else {
            TestUtil::write_text(dir + c.name, "settings");
            ASSERT_EQ(::chmod((dir + c.name).c_str(), 0600), 0);
        }
        if (c.held) {
            const int fd = ::open((dir + c.name).c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::flock(fd, LOCK_EX), 0);
            locks.push_back(fd);
        }
        ASSERT_TRUE(changed_at(c.name, c.changed)) << c.name;
    }
    if (::geteuid() == 0) {  // another user's file: only root can make one
        const std::string name = ".mirn-write-7-7";
        TestUtil::write_text(dir + name, "settings");
        ASSERT_EQ(::chown((dir + name).c_str(), 65534, 65534), 0);
        ASSERT_TRUE(changed_at(name, old));
        cases.push_back({name, old, false, false});
    }
    // This process's own write under way, its file's time set back past the bound: its lock
    // alone keeps it.
    ReplacingFile writing;
    ASSERT_EQ(writing.open(dir + "target"), 0);
    ASSERT_EQ(writing.write("x", 1), 0);
    std::string temporary;
    for (const std::string& name : names_in(dir)) {
        if (name.starts_with(".mirn-write-" + self + "-") && name != ".mirn-write-" + self + "-9") temporary = name;
    }
    ASSERT_FALSE(temporary.empty());
    ASSERT_TRUE(changed_at(temporary, old));

    const AbandonedWrites result = remove_abandoned_replacing_files(dir);
    EXPECT_EQ(result.error, 0);
    EXPECT_TRUE(result.failed.empty());
    int removed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fs::exists(fs::symlink_status(dir + c.name)), !c.removed);
        removed += c.removed ? 1 : 0;
    }
    EXPECT_EQ(result.removed, removed);
    EXPECT_TRUE(fs::exists(dir + "sub/.mirn-write-7-6"));
    EXPECT_TRUE(fs::exists(dir + temporary));
    ASSERT_EQ(writing.commit(), 0);
    EXPECT_EQ(TestUtil::read_text(dir + "target"), "x");

    // Once its writer lets go, an old file is no one's.
    for (const int fd : locks) ::close(fd);
    EXPECT_EQ(remove_abandoned_replacing_files(dir).removed, 1);
    EXPECT_FALSE(fs::exists(dir + ".mirn-write-2-0"));
    EXPECT_TRUE(fs::exists(dir + ".mirn-write-2-1"));

    EXPECT_EQ(remove_abandoned_replacing_files(dir + "missing/").error, ENOENT);
}

// The user the other-user cases run as, and a group of the machine's that it is given too.
constexpr uid_t kOtherUser = 65534;
constexpr gid_t kOtherGroup = 65534;
constexpr gid_t kTeamGroup = 100;

// What a ReplacingFile of another user made of `path`: the open's (or the commit's) errno value
// and its refusal(). Run in a child of this process that has become that user (its real,
// effective and saved ids, its groups `groups`), so that the kernel judges it as that user.
struct OtherUsersWrite {
    int error = -1;
    std::string refusal;
};
OtherUsersWrite write_as_other_user(const std::string& path, const std::vector<gid_t>& groups) {
    int channel[2];
    if (::pipe(channel) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        if (::setgroups(groups.size(), groups.data()) != 0 || ::setresgid(kOtherGroup, kOtherGroup, kOtherGroup) != 0 ||
            ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0) {
            ::_exit(255);
        }
        ReplacingFile file;
        int error = file.open(path);
        if (error == 0) error = file.write("theirs", 6);
        if (error == 0) error = file.commit();
        const std::string said = file.refusal();
        if (::write(channel[1], said.data(), said.size()) < 0) ::_exit(254);
        ::_exit(error);
    }
    ::close(channel[1]);
    OtherUsersWrite result;
    char buffer[512];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) result.refusal.append(buffer, size_t(n));
    ::close(channel[0]);
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) result.error = WEXITSTATUS(status);
    return result;
}

// A folder under /tmp that another user can reach (the test's own temporary folder is only
// root's), removed at the end.
struct SharedFolder {
    std::string path;
    SharedFolder() {
        char name[] = "/tmp/mirn-shared-XXXXXX";
        if (::mkdtemp(name) != nullptr) path = name;
        if (!path.empty()) fs::permissions(path, fs::perms(0777));
    }
    ~SharedFolder() {
        std::error_code error;
        if (!path.empty()) fs::remove_all(path, error);
    }
};

struct FileOwner {
    uid_t uid;
    gid_t gid;
    mode_t mode;
};
FileOwner owner_of(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return {st.st_uid, st.st_gid, st.st_mode & 07777};
}

// A rename needs no more than the folder's write bit: in a 0777 folder, or the 2775 share of a
// team, another user's station would replace root's 0644 file and take it over. It is refused,
// with the reason, and the file keeps its bytes, owner and mode; a file that user may write (the
// team's 0664 file, its own new one) is written as before.
TEST(ReplacingFile, AFileThisUserMayNotWriteIsNotReplaced) {
    if (::geteuid() != 0) GTEST_SKIP() << "making another user's files and running as another user needs root";
    const SharedFolder shared;
    ASSERT_FALSE(shared.path.empty());
    const std::string team = shared.path + "/team";
    ASSERT_EQ(::mkdir(team.c_str(), 0775), 0);
    ASSERT_EQ(::chown(team.c_str(), 0, kTeamGroup), 0);
    ASSERT_EQ(::chmod(team.c_str(), 02775), 0);
    struct Case {
        std::string path;
        mode_t mode;
        bool replaced;
    };
    const Case cases[] = {
        {shared.path + "/root.tproj", 0644, false},
        {team + "/colleague.tproj", 0644, false},
        {team + "/team.tproj", 0664, true},
        {team + "/new.tproj", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        if (c.mode != 0) {
            TestUtil::write_text(c.path, "root's");
            ASSERT_EQ(::chown(c.path.c_str(), 0, kTeamGroup), 0);
            ASSERT_EQ(::chmod(c.path.c_str(), c.mode), 0);
        }
        const OtherUsersWrite write = write_as_other_user(c.path, {kTeamGroup});
        if (c.replaced) {
            EXPECT_EQ(write.error, 0);
            EXPECT_EQ(write.refusal, "");
            EXPECT_EQ(TestUtil::read_text(c.path), "theirs");
            continue;
        }
        EXPECT_EQ(write.error, EACCES);
        EXPECT_NE(write.refusal.find("it belongs to "), std::string::npos) << write.refusal;
        EXPECT_NE(write.refusal.find("(uid 0), mode 0644, and this user, "), std::string::npos) << write.refusal;
        EXPECT_NE(write.refusal.find("(uid 65534), may not write it"), std::string::npos) << write.refusal;
        EXPECT_EQ(TestUtil::read_text(c.path), "root's");
        const FileOwner owner = owner_of(c.path);
        EXPECT_EQ(owner.uid, 0u);
        EXPECT_EQ(owner.mode, 0644u);
    }
    // Nothing of the refused writes is left behind.
    for (const std::string& dir : {shared.path, team}) {
        for (const std::string& name : names_in(dir)) EXPECT_EQ(name.find(".mirn-write-"), std::string::npos) << name;
    }
}

// Root's save of another user's file (a station run with sudo in the user's project folder)
// leaves it that user's, with its group and mode, as an edit in place would.
TEST(ReplacingFile, RootsWriteOfAnotherUsersFileLeavesItTheirs) {
    if (::geteuid() != 0) GTEST_SKIP() << "making another user's file needs root";
    const std::string dir = TestUtil::make_temp_dir("root_write");
    const std::string path = dir + "theirs.tproj";
    TestUtil::write_text(path, "old");
    ASSERT_EQ(::chown(path.c_str(), kOtherUser, kTeamGroup), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ReplacingFile file;
    ASSERT_EQ(file.open(path), 0);
    ASSERT_EQ(file.write("new", 3), 0);
    ASSERT_EQ(file.commit(), 0);
    EXPECT_EQ(TestUtil::read_text(path), "new");
    const FileOwner owner = owner_of(path);
    EXPECT_EQ(owner.uid, kOtherUser);
    EXPECT_EQ(owner.gid, kTeamGroup);
    EXPECT_EQ(owner.mode, 0640u);
}

// A link that names no file yet is written through: the file it names is made, the link stays.
// One whose file cannot be made (its folder is missing) is refused, and stays as it was.
TEST(ReplacingFile, ALinkThatNamesNoFileYetIsWrittenThrough) {
    const std::string dir = TestUtil::make_temp_dir("dangling");
    fs::create_symlink("target.conf", dir + "mirn.conf");  // relative: from the link's folder
    fs::create_symlink(dir + "missing/target.conf", dir + "nowhere.conf");
    {
        ReplacingFile file;
        ASSERT_EQ(file.open(dir + "mirn.conf", 0600), 0);
        ASSERT_EQ(file.write("settings", 8), 0);
        ASSERT_EQ(file.commit(), 0);
    }
    EXPECT_TRUE(fs::is_symlink(dir + "mirn.conf"));
    EXPECT_EQ(TestUtil::read_text(dir + "target.conf"), "settings");
    EXPECT_EQ(fs::status(dir + "target.conf").permissions(), fs::perms(0600));
    ReplacingFile file;
    EXPECT_EQ(file.open(dir + "nowhere.conf"), ENOENT);
    EXPECT_TRUE(fs::is_symlink(dir + "nowhere.conf"));
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"mirn.conf", "nowhere.conf", "target.conf"}));
    // A loop of links names no file at all.
    fs::create_symlink(dir + "loop_b", dir + "loop_a");
    fs::create_symlink(dir + "loop_a", dir + "loop_b");
    EXPECT_EQ(file.open(dir + "loop_a"), ELOOP);
    EXPECT_EQ(link_target(dir + "loop_a"), "");
}

// On a file system whose files' modes cannot be set (chmod answers ENOSYS: FUSE without it, a FAT
// card through fusefat), a file is replaced all the same, and modeNotKept() says that its mode
// could not be kept; a new file is made there too.
TEST(ReplacingFile, AFileSystemWithoutChmodIsWrittenAndSaysTheModeWasNotKept) {
    const std::string dir = TestUtil::make_temp_dir("no_chmod");
    const TestUtil::NoChmodMount mount(MIRN_NO_CHMOD_FS, dir + "backing", dir + "card");
    if (!mount.mounted()) GTEST_SKIP() << mount.skipReason();
    TestUtil::write_text(dir + "backing/site.tproj", "old");
    ASSERT_EQ(::chmod((dir + "backing/site.tproj").c_str(), 0640), 0);
    const std::string path = dir + "card/site.tproj";
    {
        ReplacingFile file;
        ASSERT_EQ(file.open(path), 0);
        ASSERT_EQ(file.write("new", 3), 0);
        EXPECT_EQ(file.modeNotKept(), 0);  // made 0640 at its creation: nothing to change
        ASSERT_EQ(file.commit(), 0);
    }
    EXPECT_EQ(TestUtil::read_text(path), "new");
    // A mode the creation cannot give (past the umask) would need a chmod.
    const mode_t mask = ::umask(077);
    ReplacingFile file;
    const int opened = file.open(path);
    ::umask(mask);
    ASSERT_EQ(opened, 0);
    ASSERT_EQ(file.write("newer", 5), 0);
    EXPECT_EQ(file.modeNotKept(), ENOSYS);
    ASSERT_EQ(file.commit(), 0);
    EXPECT_EQ(TestUtil::read_text(path), "newer");
    for (const std::string& name : names_in(dir + "card")) EXPECT_EQ(name.find(".mirn-write-"), std::string::npos) << name;
}

// Where such a file system gives every file one mode (FAT's files get the mount's, 0755), a file
// asked to be kept from others (a key, mirn.conf's 0600) is not written readable to all: the open
// fails and says why, and the file stays as it was. A file whose mode grants as much (a project's
// 0644) is written, the mode not kept.
TEST(ReplacingFile, AFileSystemThatWouldOpenAFileToOthersDoesNotGetASecret) {
    const std::string dir = TestUtil::make_temp_dir("fat_mode");
    const TestUtil::NoChmodMount mount(MIRN_NO_CHMOD_FS, dir + "backing", dir + "card", "0755");
    if (!mount.mounted()) GTEST_SKIP() << mount.skipReason();
    TestUtil::write_text(dir + "backing/key.conf", "secret");
    ASSERT_EQ(::chmod((dir + "backing/key.conf").c_str(), 0600), 0);
    ReplacingFile file;
    EXPECT_EQ(file.open(dir + "card/key.conf", 0600, ReplacingFile::ModeFor::newFileOnly), ENOSYS);
    EXPECT_EQ(file.refusal(), "its file system cannot set its mode to 0600 and would give it 0755");
    EXPECT_EQ(TestUtil::read_text(dir + "card/key.conf"), "secret");
    EXPECT_EQ(file.open(dir + "card/new_key.conf", 0600), ENOSYS);
    EXPECT_FALSE(fs::exists(dir + "card/new_key.conf"));

    TestUtil::write_text(dir + "backing/site.tproj", "old");
    ASSERT_EQ(::chmod((dir + "backing/site.tproj").c_str(), 0644), 0);
    ASSERT_EQ(file.open(dir + "card/site.tproj"), 0);
    EXPECT_EQ(file.modeNotKept(), ENOSYS);
    ASSERT_EQ(file.write("new", 3), 0);
    ASSERT_EQ(file.commit(), 0);
    EXPECT_EQ(TestUtil::read_text(dir + "card/site.tproj"), "new");
    EXPECT_EQ(names_in(dir + "card"), (std::vector<std::string>{"key.conf", "site.tproj"}));
}

using TestUtil::attribute_of;
using TestUtil::sharing_of;
using Sharing = TestUtil::FileSharing;
bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// A save keeps how its users set the file up: a team's file keeps its group after a colleague's
// save and after the owner's, its ACL as it was (a named colleague's write, the mask that keeps
// the owning group to reading), its user attributes, and a second hard link sees the new bytes.
// A file the writer may write but not rename over (another user's 0666 file in a sticky folder)
// is written in place. Where nothing is lost, the file is still replaced by a rename (a new
// inode).
TEST(ReplacingFile, ASaveKeepsTheFilesGroupAclAttributesAndLinks) {
    if (::geteuid() != 0) GTEST_SKIP() << "making another user's files and running as another user needs root";
    if (!run("command -v setfacl >/dev/null && command -v setfattr >/dev/null")) GTEST_SKIP() << "acl or attr missing";
    const SharedFolder shared;
    ASSERT_FALSE(shared.path.empty());
    const std::string team = shared.path + "/team", sticky = shared.path + "/sticky";
    ASSERT_EQ(::mkdir(team.c_str(), 0775), 0);  // no setgid: a new file gets the saver's group
    ASSERT_EQ(::chown(team.c_str(), 0, kTeamGroup), 0);
    ASSERT_EQ(::chmod(team.c_str(), 0775), 0);
    ASSERT_EQ(::mkdir(sticky.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    struct Case {
        const char* name;
        std::string path;
        uid_t owner;
        mode_t mode;
        const char* acl;  // setfacl's -m argument, or none
        bool otherWrites;  // else root
        bool renamed;
    };
    const Case cases[] = {
        {"the owner's save of the team's file", team + "/own.tproj", kOtherUser, 0664, nullptr, true, true},
        {"a colleague's save of the team's file", team + "/colleague.tproj", 0, 0664, nullptr, true, false},
        {"the owner's save of a file with an ACL", team + "/acl.tproj", kOtherUser, 0640, "u:4321:rw,g::r,m::rw", true,
         true},
        {"root's save of a file with an ACL", team + "/root_acl.tproj", 0, 0640, "u:4321:r,g::r,m::r", false, true},
        {"a named colleague's save", team + "/named.tproj", 0, 0640, "u:65534:rw,g::r,m::rw", true, false},
        {"another user's 0666 file in a sticky folder", sticky + "/open.tproj", 0, 0666, nullptr, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestUtil::write_text(c.path, "old bytes, longer than the new ones");
        ASSERT_EQ(::chown(c.path.c_str(), c.owner, kTeamGroup), 0);
        ASSERT_EQ(::chmod(c.path.c_str(), c.mode), 0);
        if (c.acl) {
            ASSERT_TRUE(run("setfacl -m " + std::string(c.acl) + " '" + c.path + "'"));
        }
        ASSERT_TRUE(run("setfattr -n user.comment -v 'site plan' '" + c.path + "'"));
        const Sharing before = sharing_of(c.path);
        if (c.acl) {
            ASSERT_FALSE(before.acl.empty());
        }
        if (c.otherWrites) {
            const OtherUsersWrite write = write_as_other_user(c.path, {kTeamGroup});
            EXPECT_EQ(write.error, 0);
            EXPECT_EQ(write.refusal, "");
        } else {
            ReplacingFile file;
            ASSERT_EQ(file.open(c.path), 0);
            ASSERT_EQ(file.write("theirs", 6), 0);
            ASSERT_EQ(file.commit(), 0);
        }
        EXPECT_EQ(TestUtil::read_text(c.path), "theirs");
        Sharing after = sharing_of(c.path);
        EXPECT_EQ(after.inode != before.inode, c.renamed);
        after.inode = before.inode;
        EXPECT_TRUE(after == before) << "uid " << after.uid << " gid " << after.gid << " mode " << std::oct
                                     << after.mode << " acl " << after.acl.size() << " bytes, comment '"
                                     << after.comment << "'";
    }
    // Hard links: both names keep naming one file, which has the new bytes.
    const std::string linked = team + "/linked.tproj", second = shared.path + "/second.tproj";
    TestUtil::write_text(linked, "old");
    ASSERT_EQ(::link(linked.c_str(), second.c_str()), 0);
    ReplacingFile file;
    ASSERT_EQ(file.open(linked), 0);
    EXPECT_TRUE(file.inPlace());
    ASSERT_EQ(file.write("new", 3), 0);
    ASSERT_EQ(file.commit(), 0);
    EXPECT_EQ(TestUtil::read_text(second), "new");
    EXPECT_EQ(sharing_of(second).links, 2u);
    EXPECT_EQ(sharing_of(second).inode, sharing_of(linked).inode);
    // Nothing is left beside them: no temporary file, no copy of the old bytes.
    for (const std::string& dir : {shared.path, team, sticky}) {
        for (const std::string& name : names_in(dir)) EXPECT_NE(name[0], '.') << name;
    }
}

// A file written in place keeps its own mode, so one narrowed for a secret (mirn.conf's 0600
// over a hard-linked 0644 file) is narrowed on the file itself: the log's "was mode 0644 and is
// written 0600" holds.
TEST(ReplacingFile, AFileWrittenInPlaceGetsTheNarrowedMode) {
    const std::string dir = TestUtil::make_temp_dir("in_place_mode");
    const std::string path = dir + "mirn.conf", second = dir + "linked.conf";
    TestUtil::write_text(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    ASSERT_EQ(::link(path.c_str(), second.c_str()), 0);
    ReplacingFile file;
    ASSERT_EQ(file.open(path, 0600, ReplacingFile::ModeFor::newFileOnly), 0);
    EXPECT_TRUE(file.inPlace());
    EXPECT_EQ(file.modeNotKept(), 0);
    EXPECT_EQ(file.newMode(), 0600);
    ASSERT_EQ(file.write("secret", 6), 0);
    ASSERT_EQ(file.commit(), 0);
    EXPECT_EQ(TestUtil::read_text(second), "secret");
    EXPECT_EQ(owner_of(path).mode, 0600u);
}

// A folder's default ACL is not handed to the new file where the old one had no ACL: a named
// user of the folder's would gain access to a file that did not grant it.
TEST(ReplacingFile, ASaveDoesNotGiveAFileTheFoldersDefaultAcl) {
    if (!run("command -v setfacl >/dev/null")) GTEST_SKIP() << "acl is not installed";
    const std::string dir = TestUtil::make_temp_dir("default_acl");
    const std::string path = dir + "site.tproj";
    TestUtil::write_text(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    if (!run("setfacl -d -m u:4321:rw '" + dir + "'")) GTEST_SKIP() << "no ACLs on this file system";
    ASSERT_EQ(attribute_of(path, "system.posix_acl_access"), "");
    ReplacingFile file;
    ASSERT_EQ(file.open(path), 0);
    ASSERT_EQ(file.write("new", 3), 0);
    ASSERT_EQ(file.commit(), 0);
    EXPECT_EQ(TestUtil::read_text(path), "new");
    EXPECT_EQ(attribute_of(path, "system.posix_acl_access"), "");
    EXPECT_EQ(owner_of(path).mode, 0640u);
}

// On a share that refuses a rename onto an existing name (some SMB and SFTP servers), an existing
// file is written in place, again and again, and a new file is still made by a rename.
TEST(ReplacingFile, AShareThatRefusesARenameOverANameIsWrittenInPlace) {
    const std::string dir = TestUtil::make_temp_dir("no_rename_over");
    const TestUtil::NoChmodMount mount(MIRN_NO_CHMOD_FS, dir + "backing", dir + "share", "", true);
    if (!mount.mounted()) GTEST_SKIP() << mount.skipReason();
    const std::string path = dir + "share/site.tproj";
    for (const std::string bytes : {"first save", "second", "a third, longer save"}) {
        SCOPED_TRACE(bytes);
        ReplacingFile file;
        ASSERT_EQ(file.open(path), 0);
        ASSERT_EQ(file.write(bytes.data(), bytes.size()), 0);
        ASSERT_EQ(file.commit(), 0);
        EXPECT_EQ(TestUtil::read_text(path), bytes);
    }
    EXPECT_EQ(names_in(dir + "share"), (std::vector<std::string>{"site.tproj"}));
}

// A link in a sticky folder that others may write is followed only where the kernel's link
// protection would follow it: made by this user or by the folder's owner. Another user's planted
// link to this user's 0600 file is refused with the reason, and the file stays as it was.
TEST(ReplacingFile, ALinkPlantedInAStickyFolderIsNotFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "making another user's link needs root";
    const SharedFolder shared;
    ASSERT_FALSE(shared.path.empty());
    const std::string sticky = shared.path + "/tmp", plain = shared.path + "/plain";
    ASSERT_EQ(::mkdir(sticky.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    ASSERT_EQ(::mkdir(plain.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(plain.c_str(), 0777), 0);
    const std::string victim = shared.path + "/secret.conf";
    TestUtil::write_text(victim, "root's own");
    ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
    struct Case {
        std::string link;
        uid_t owner;
        bool followed;
    };
    const Case cases[] = {
        {sticky + "/planted.tproj", kOtherUser, false},
        {sticky + "/own.tproj", 0, true},
        {plain + "/theirs.tproj", kOtherUser, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        fs::create_symlink(victim, c.link);
        ASSERT_EQ(::lchown(c.link.c_str(), c.owner, c.owner), 0);
        std::string refusal;
        EXPECT_EQ(link_target(c.link, &refusal), c.followed ? victim : "");
        ReplacingFile file;
        const int opened = file.open(c.link);
        if (c.followed) {
            EXPECT_EQ(opened, 0);
            EXPECT_EQ(refusal, "");
            continue;
        }
        EXPECT_EQ(opened, EACCES);
        EXPECT_EQ(refusal, "it is a link in the sticky folder " + sticky +
                               " that others may write, made by nobody (uid 65534), neither this user nor the "
                               "folder's owner: it is not followed");
        EXPECT_EQ(file.refusal(), refusal);
    }
    EXPECT_EQ(TestUtil::read_text(victim), "root's own");
    EXPECT_EQ(names_in(sticky), (std::vector<std::string>{"own.tproj", "planted.tproj"}));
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
