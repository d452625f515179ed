#pragma once
// A helper program run by a test (gst-launch-1.0 as an SRT sender): started with its argument
// list, killed with the test process should that die, and ended by its own id.

#include <string>
#include <vector>

#include "support/process_handle.h"

namespace Mirn::TestUtil {

class ChildProcess {
public:
    // Runs `argv[0]` found on PATH with standard output and error into `logPath`.
    ChildProcess(const std::vector<std::string>& argv, const std::string& logPath);
    ~ChildProcess();  // SIGTERM, then SIGKILL after 2 s, and reaps it
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    bool started() const { return pid_ > 0; }
    bool exited();  // without waiting

private:
    int pid_ = -1;
    ProcessHandle handle_;  // signals reach this program or none
    bool reaped_ = false;
};

}  // namespace Mirn::TestUtil
