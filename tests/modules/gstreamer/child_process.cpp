/*
 * Forks and executes a program, then polls it with waitpid; the destructor's loop leans on
 * exited(), which also reaps, so that reaped_ keeps a collected id from being waited on twice.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/child_of_test.h"

namespace Mirn::TestUtil {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& logPath) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const TestUtil::DieWithParent dieWithParent;
    pid_ = fork();
    if (pid_ == 0) {
        dieWithParent.apply();
        const int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        execvp(args[0], args.data());
        // Reached only when execvp fails; _exit skips the exit handlers and stream flushes copied
        // from the test process.
        _exit(127);
    }
    if (pid_ > 0) handle_ = ProcessHandle(pid_);
}

bool ChildProcess::exited() {
    if (pid_ <= 0 || reaped_) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) reaped_ = true;
    return reaped_;
}

ChildProcess::~ChildProcess() {
    if (pid_ <= 0 || exited()) return;
    handle_.signal(SIGTERM);
    // 200 rounds of 10 ms make the 2 s; a program that ends sooner cuts the wait short.
    for (int i = 0; i < 200 && !exited(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!exited()) {
        if (handle_.signal(SIGKILL)) waitpid(pid_, nullptr, 0);
    }
}

}  // namespace Mirn::TestUtil
