#include "support/process_handle.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Mirn::TestUtil {

ProcessHandle::ProcessHandle(pid_t pid) : pid_(pid) {
    // Called directly: glibc 2.36's <sys/pidfd.h> declares its wrappers without C linkage. The
    // descriptor is close-on-exec by itself.
    if (pid > 0) pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

ProcessHandle::~ProcessHandle() { release(); }

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept : pid_(other.pid_), pidfd_(other.pidfd_) {
    other.pid_ = -1;
    other.pidfd_ = -1;
}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
    if (this != &other) {
        release();
        pid_ = other.pid_;
        pidfd_ = other.pidfd_;
        other.pid_ = -1;
        other.pidfd_ = -1;
    }
    return *this;
}

void ProcessHandle::release() {
    if (pidfd_ >= 0) ::close(pidfd_);
    pidfd_ = -1;
    pid_ = -1;
}

bool ProcessHandle::signal(int sig) const {
    if (pidfd_ >= 0) return ::syscall(SYS_pidfd_send_signal, pidfd_, sig, nullptr, 0) == 0;
    if (pid_ <= 0) return false;
    // No pidfd: only a child of this process that is still there (running, or a zombie that
    // nobody has reaped), whose number nobody else can have been given.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WSTOPPED | WCONTINUED | WNOHANG | WNOWAIT) != 0) {
        return false;
    }
    return ::kill(pid_, sig) == 0;
}

bool ProcessHandle::ended() const {
    if (pidfd_ < 0) {
        // No pidfd: as a child of this process, never by the number alone (a reaped child's
        // number may be another's now, and a zombie still answers kill(2)).
        if (pid_ <= 0) return true;
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
        return info.si_pid != 0;
    }
    pollfd ready{pidfd_, POLLIN, 0};
    return ::poll(&ready, 1, 0) > 0;  // readable once its last thread is gone
}

}  // namespace Mirn::TestUtil
