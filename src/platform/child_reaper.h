#pragma once
// Collects the programs this process starts and never waits for itself (the desktop's opener,
// which hands its address to the browser and ends). One thread for the whole process, made with
// the first such program, waits on all of them at once (a pidfd each, polled together) and
// reaps each as it ends: no zombie stays behind, and a burst of programs costs no thread each.
// The thread lives to the process's end; its descriptors are close-on-exec.
//
// The trap: only this thread may wait for a pid handed over here. Whoever calls waitpid(-1) or
// sets SIGCHLD to SIG_IGN takes the status away from it; the entry then goes on ECHILD, and a
// later child given the same number is not taken for it, since the wait goes by the pidfd,
// which names the process. Any thread.

#include <sys/types.h>

#include <cstddef>
#include <functional>

namespace Mirn::Platform {

// Hands `pid`, a child of this process that nobody else waits for, to the reaper. `onEnd`, when
// given, gets the child's wait status (as waitpid gives it: WIFEXITED, WEXITSTATUS ...) on the
// reaper's thread when it has ended; never when another wait took the status away.
void reap_when_ended(pid_t pid, std::function<void(int status)> onEnd = {});

// Children handed over that have not been reaped yet.
size_t children_left_to_reap();

}  // namespace Mirn::Platform
