#pragma once
// Runs a program as a child process and collects its standard output. The arguments go to the
// program as its argv (looked up on the PATH, no shell), so no argument is ever re-parsed; the
// child gets the standard streams only, no other descriptor of this process.
// Blocks the calling thread until the child exits (or is killed at its time or CPU time limit or
// when another thread stops it, with every process it started: a child with a limit or a stop
// flag leads a process group of its own).

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace Mirn::Platform {

struct ProcessOutput {
    bool started = false;   // false: the program could not be run (`error` says why)
    int exitCode = -1;      // the child's exit status; -1 when it died by a signal
    int endSignal = 0;      // the signal it died by (SIGKILL at the time limit); 0 when it exited
    bool timedOut = false;  // killed at the time limit
    bool overCpu = false;   // killed at the CPU time limit
    bool stopped = false;   // killed because ProcessOptions::stop was set
    std::string output;     // its standard output (and standard error when asked for)
    std::string error;
};

struct ProcessOptions {
    std::string input;           // written to the child's standard input, then closed; empty: /dev/null
    double timeoutS = 0.0;       // > 0: the child and what it started are killed (SIGKILL) when it runs longer
    // > 0: they are killed the same way once the child itself (not what it started) has used this
    // much CPU time, seen within 50 ms. A child that gets little CPU time on a busy machine is
    // slow, not hung; one that spins is not: this bounds the second without refusing the first.
    double cpuLimitS = 0.0;
    bool captureStderr = false;  // standard error joins the output instead of being inherited
    size_t maxOutput = 0;        // > 0: output beyond this many bytes is read and dropped
    // Called on the calling thread with the child's pid once it runs, before its input is written.
    std::function<void(pid_t)> started;
    // Set by another thread: the child and what it started are killed as at the time limit, seen
    // within 20 ms (a flag set before the start stops the child at once).
    const std::atomic<bool>* stop = nullptr;
};

// argv[0] names the program. Standard input is /dev/null; standard error is inherited.
ProcessOutput run_process(const std::vector<std::string>& argv);
ProcessOutput run_process(const std::vector<std::string>& argv, const ProcessOptions& options);

// Whether `program` names an executable file in one of the PATH's folders.
bool program_on_path(const std::string& program);

}  // namespace Mirn::Platform
