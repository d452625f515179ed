#pragma once
// The no-chmod FUSE file system of the tests (tests/platform/no_chmod_fs.c: a backing folder's
// files, passed through, whose mode and owner cannot be changed, as a FAT card's through fusefat)
// mounted on a folder of the test's own. mounted() is false where FUSE cannot mount (no
// /dev/fuse, no permission to mount), with the reason in skipReason(). The destructor unmounts it
// (detached) and reaps the file system's process.

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "support/child_of_test.h"

namespace Mirn::TestUtil {

class NoChmodMount {
public:
    // `fileMode` (octal text, "0755"): the one mode the file system gives every new file, as
    // FAT's files get the mount's; empty: the mode asked for. `noRenameOver`: a rename onto an
    // existing name is refused (EPERM), as on some SMB and SFTP shares.
    NoChmodMount(const std::string& program, const std::string& backing, const std::string& mountPoint,
                 const std::string& fileMode = "", bool noRenameOver = false)
        : mountPoint_(mountPoint) {
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            skipReason_ = std::string("/dev/fuse cannot be opened here: ") + std::strerror(errno);
            return;
        }
        std::error_code error;
        std::filesystem::create_directories(backing, error);
        std::filesystem::create_directories(mountPoint, error);
        const DieWithParent dieWithParent;
        pid_ = ::fork();
        if (pid_ == 0) {
            dieWithParent.apply();
            if (!fileMode.empty()) ::setenv("NO_CHMOD_FS_FILE_MODE", fileMode.c_str(), 1);
            if (noRenameOver) ::setenv("NO_CHMOD_FS_NO_RENAME_OVER", "1", 1);
            ::execl(program.c_str(), program.c_str(), backing.c_str(), mountPoint.c_str(), "-o", "default_permissions",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (pid_ < 0) {
            skipReason_ = "no process for the FUSE file system";
            return;
        }
        // Mounted once the folder's file system is FUSE's; a file system that cannot mount
        // ends at once. (A bound that only a hung mount reaches.)
        constexpr long kFuseSuperMagic = 0x65735546;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            struct statfs fs {};
            if (::statfs(mountPoint.c_str(), &fs) == 0 && fs.f_type == kFuseSuperMagic) {
                mounted_ = true;
                return;
            }
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                skipReason_ = "the FUSE file system could not mount here (exit status " +
                              std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        skipReason_ = "the FUSE file system did not mount within 60 s";
    }
    ~NoChmodMount() {
        // (A user without the right to unmount asks FUSE's own helper.)
        if (mounted_ && ::umount2(mountPoint_.c_str(), MNT_DETACH) != 0) {
            const std::string command = "fusermount3 -uz '" + mountPoint_ + "'";
            static_cast<void>(std::system(command.c_str()));
        }
        if (pid_ > 0) {
            // Unmounted, it ends by itself; killed otherwise.
            for (int i = 0; i < 500 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (i == 499) {
                    ::kill(pid_, SIGKILL);
                    ::waitpid(pid_, nullptr, 0);
                }
            }
        }
    }
    NoChmodMount(const NoChmodMount&) = delete;
    NoChmodMount& operator=(const NoChmodMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& skipReason() const { return skipReason_; }

private:
    std::string mountPoint_;
    pid_t pid_ = -1;
    bool mounted_ = false;
    std::string skipReason_;
};

}  // namespace Mirn::TestUtil
