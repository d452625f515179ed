#pragma once
// For a child a test forks to run a program (the station, an X server, a sound server, a peer):
//
//     const TestUtil::DieWithParent dieWithParent;  // in the parent, just before fork
//     if (fork() == 0) { dieWithParent.apply(); ... exec ... }

#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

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

}  // namespace Mirn::TestUtil
