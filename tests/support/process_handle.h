#pragma once
// A process that a test started (or found running), held by a pidfd from the moment it is
// certainly the one meant: a child not reaped yet, just after its fork or spawn. A signal through
// the handle reaches that process, or none once it has been reaped; never a later process that
// got the same pid. The trap it closes: a pid remembered after its process ended names whatever
// the kernel handed the number to next, a station of another test or of another run of the
// suite on the same machine (pids wrap within a minute when two suites run at once, and kill(2)
// takes a thread's id too, so every thread of a station is such a target).
//
// Only system calls: usable in a child forked from a test process with threads.

#include <sys/types.h>

namespace Mirn::TestUtil {

class ProcessHandle {
public:
    ProcessHandle() = default;
    // Takes hold of `pid`: this process's child that has not been reaped, or a process just seen
    // running. Without a pidfd (descriptors used up), signal() still checks that `pid` is an
    // unreaped child of this process before it signals.
    explicit ProcessHandle(pid_t pid);
    ~ProcessHandle();
    ProcessHandle(ProcessHandle&& other) noexcept;
    ProcessHandle& operator=(ProcessHandle&& other) noexcept;
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;

    pid_t pid() const { return pid_; }
    // `sig` to the process held; false, sending nothing, once it has been reaped (or without one).
    bool signal(int sig) const;
    // True once the process held has ended, all its threads gone (a zombie or reaped); true
    // without one.
    bool ended() const;

private:
    void release();
    pid_t pid_ = -1;
    int pidfd_ = -1;
};

}  // namespace Mirn::TestUtil
