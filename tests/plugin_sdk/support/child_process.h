#pragma once
// A child process for tests: started with a pipe on its standard input (lines or bytes the test
// writes) and, when given, its standard output in a file (its standard error in <file>.err),
// ended at release by closing that pipe and waiting (then SIGKILL after two seconds, or the time
// given to finish()).

#include <sys/types.h>

#include <string>
#include <vector>

namespace Mirn::Test {

class ChildProcess {
public:
    struct Options {
        // A process group of its own: a child that the test stops (SIGSTOP) is then no stopped
        // member of the test runner's group, which the ends of the runner's other processes may
        // orphan (the kernel then sends the group's stopped members SIGHUP and SIGCONT).
        bool ownProcessGroup = false;
    };
    ChildProcess(const std::string& program, const std::vector<std::string>& args, const std::string& outputPath = {});
    ChildProcess(const std::string& program, const std::vector<std::string>& args, const std::string& outputPath,
                 const Options& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    bool started() const { return pid_ > 0; }
    // Until finish(): the child's own id, not reaped before, so never another process's (for the
    // signals, SIGSTOP and SIGCONT, that a test sends it).
    pid_t pid() const { return pid_; }
    void writeLine(const std::string& line);
    bool write(const void* data, size_t size);
    // Closes standard input and waits up to `seconds` for the end; the exit status, or -1 (then
    // it was killed).
    int finish(double seconds = 2.0);

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
};

// A TCP port on 127.0.0.1 that was free a moment ago, below the ports the kernel hands out
// (support/loopback_listener.h).
int free_tcp_port();

}  // namespace Mirn::Test
