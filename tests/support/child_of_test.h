#pragma once
// For a child a test forks to run a program (the station, an X server, a sound server, a peer):
//
//     const TestUtil::DieWithParent dieWithParent;  // in the parent, just before fork
//     if (fork() == 0) { dieWithParent.apply(); ... exec ... }
//
// and a child that only is there (a live process of the test's program, by its pid) until the
// test lets it go: WaitingChild.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/process_handle.h"

namespace Mirn::TestUtil {

class DieWithParent {
public:
    DieWithParent() : parent_(::getpid()), onMainThread_(::gettid() == parent_) {}

    // In the child: killed when the test process ends (killed or timed out included), so no
    // program of a test outlives it. The kernel signals when the forking thread ends, not the
    // process, so only a child forked on the main thread asks for it: one forked on a helper
    // thread (one that entered a network namespace, say) outlives that thread.
    void apply() const {
        if (!onMainThread_) return;
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent_) ::_exit(1);  // the parent died before the request took effect
    }

private:
    pid_t parent_;
    bool onMainThread_;
};

// A child of the test process that waits, doing nothing, until end() (or the destructor) kills
// and reaps it; pid() is -1 when it could not be made. Forked from a test thread it runs only
// what is safe after a fork in a process with threads: it pauses.
class WaitingChild {
public:
    WaitingChild() {
        const DieWithParent dieWithParent;
        pid_ = ::fork();
        if (pid_ == 0) {
            dieWithParent.apply();
            for (;;) ::pause();
        }
        if (pid_ > 0) handle_ = ProcessHandle(pid_);
    }
    ~WaitingChild() { end(); }
    WaitingChild(const WaitingChild&) = delete;
    WaitingChild& operator=(const WaitingChild&) = delete;

    pid_t pid() const { return pid_; }
    void end() {
        if (pid_ > 0 && handle_.signal(SIGKILL)) ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        handle_ = ProcessHandle();
    }

private:
    pid_t pid_ = -1;
    ProcessHandle handle_;  // signals reach this child or none
};

}  // namespace Mirn::TestUtil
