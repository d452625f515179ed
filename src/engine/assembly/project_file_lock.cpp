/*
 * The constructor retries until it holds a lock on the file or gives up, leaving the locked
 * descriptor in fd_ or fd_ at -1. It reports no failure by itself, so a caller learns the outcome
 * from held(). The destructor closes a kept descriptor.
 */
#include "engine/assembly/project_file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "utils/chrono.h"
#include "utils/log.h"

namespace Mirn {

ProjectFileLock::ProjectFileLock(const std::string& path) {
    const double start = time_now_s();
    for (;;) {
        // Close-on-exec keeps a program started meanwhile from inheriting the descriptor, which
        // would hold the lock beyond this object's end.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;  // nothing there yet to hold (or to lose)
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Held: still the file the path names? A rename that ended meanwhile put another there.
            struct stat held {}, now {};
            // Device and inode together identify a file; a lock on a replaced one would not
            // exclude whoever opens the path now.
            if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
                held.st_ino == now.st_ino) {
                fd_ = fd;
                return;
            }
            ::close(fd);
            continue;
        }
        // Read before close(), which may overwrite errno.
        const int error = errno;
        ::close(fd);
        if (error != EWOULDBLOCK) {
            MIRN_LOG_INFO("No lock on %s (%s): the save looks at the file again just before it replaces it",
                          path.c_str(), std::strerror(error));
            return;
        }
        if (time_now_s() - start > kWaitS) {
            MIRN_LOG_WARN("Another save of %s held its lock for over %.0f s: saving without it, looking at the file "
                          "again just before replacing it",
                          path.c_str(), kWaitS);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

ProjectFileLock::~ProjectFileLock() {
    if (fd_ >= 0) ::close(fd_);  // (the lock goes with the descriptor)
}

}  // namespace Mirn
