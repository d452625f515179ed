// The tests' process handle (tests/support/process_handle.h) against a pid that the kernel has
// handed on: in a pid namespace of the test's own, whose next pid can be set
// (/proc/sys/kernel/ns_last_pid), a child is reaped and a second child gets its number. A kill(2)
// by the remembered number reaches the second one; the handle of the first reaches nobody.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "support/process_handle.h"

namespace Mirn::TestUtil {
namespace {

// What the first process of the namespace found, as its exit status.
enum Outcome : int {
    kHandleMissed = 0,      // the handle sent nothing and the newcomer lives on
    kNotReused = 10,        // the newcomer did not get the old number: nothing shown
    kHandleHit = 11,        // the handle signalled the newcomer
    kKillMissed = 12,       // a plain kill by the old number did not reach the newcomer
    kLiveNotSignalled = 13, // the handle of a running child did not reach it
    kSetupFailed = 14,
};

bool set_next_pid(pid_t last) {
    const int fd = ::open("/proc/sys/kernel/ns_last_pid", O_WRONLY);
    if (fd < 0) return false;
    char text[16];
    const int n = std::snprintf(text, sizeof text, "%d", static_cast<int>(last));
    const bool written = ::write(fd, text, static_cast<size_t>(n)) == n;
    ::close(fd);
    return written;
}

pid_t pausing_child() {
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (;;) ::pause();
    }
    return pid;
}

// Pid 1 of the new namespace: system calls only.
[[noreturn]] void first_of_namespace() {
    const pid_t old = pausing_child();
    if (old <= 0) ::_exit(kSetupFailed);
    const ProcessHandle handle(old);
    // A handle of a child that runs reaches it.
    if (!handle.signal(SIGKILL)) ::_exit(kLiveNotSignalled);
    if (::waitpid(old, nullptr, 0) != old) ::_exit(kSetupFailed);  // reaped, as a probe of a test reaps
    if (!set_next_pid(old - 1)) ::_exit(kSetupFailed);
    const pid_t newcomer = pausing_child();
    if (newcomer <= 0) ::_exit(kSetupFailed);
    int outcome = kHandleMissed;
    if (newcomer != old) {
        outcome = kNotReused;
    } else if (handle.signal(SIGTERM)) {
        outcome = kHandleHit;
    } else {
        // The newcomer still runs; the remembered number alone reaches it.
        int status = 0;
        const bool running = ::waitpid(newcomer, &status, WNOHANG) == 0;
        if (!running) outcome = kHandleHit;
        else if (::kill(old, SIGTERM) != 0 || ::waitpid(newcomer, &status, 0) != newcomer || !WIFSIGNALED(status))
            outcome = kKillMissed;
    }
    ::kill(newcomer, SIGKILL);
    ::_exit(outcome);
}

TEST(ProcessHandle, AProcessReapedIsNotSignalledThroughANewcomerWithItsPid) {
    const pid_t outer = ::fork();
    ASSERT_GE(outer, 0);
    if (outer == 0) {
        // A new pid namespace (as root alone, else inside a user namespace of its own): its
        // children start from pid 1, and its next pid is this test's to set.
        if (::unshare(CLONE_NEWPID) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) ::_exit(kNotReused + 100);
        const pid_t first = ::fork();
        if (first == 0) first_of_namespace();
        int status = 0;
        if (first < 0 || ::waitpid(first, &status, 0) != first || !WIFEXITED(status)) ::_exit(kSetupFailed);
        ::_exit(WEXITSTATUS(status));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(outer, &status, 0), outer);
    ASSERT_TRUE(WIFEXITED(status));
    const int outcome = WEXITSTATUS(status);
    if (outcome == kNotReused + 100) GTEST_SKIP() << "no pid namespace of the test's own here";
    EXPECT_NE(outcome, kNotReused) << "the newcomer did not get the reaped child's pid";
    EXPECT_NE(outcome, kSetupFailed);
    EXPECT_NE(outcome, kLiveNotSignalled) << "the handle of a running child did not reach it";
    EXPECT_NE(outcome, kKillMissed) << "kill(2) by the old number did not reach the newcomer";
    EXPECT_NE(outcome, kHandleHit) << "the handle signalled the process that got the reaped child's pid";
    EXPECT_EQ(outcome, kHandleMissed);
}

}  // namespace
}  // namespace Mirn::TestUtil
