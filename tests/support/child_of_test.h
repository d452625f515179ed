#pragma once
// For a child a test forks to run a program (the station, an X server, a sound server, a peer).

#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

namespace Mirn::TestUtil {

// Call in the child just forked from `parent`: the child is killed when the thread that forked it
// ends (the test process dying, killed or timed out included), so no program of a test outlives it.
inline void die_with_parent(pid_t parent) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(1);  // the parent died before the request took effect
}

}  // namespace Mirn::TestUtil
