#pragma once
// Runs a program as a child process and collects its standard output. The arguments go to the
// program as its argv (looked up on the PATH, no shell), so no argument is ever re-parsed.
// Blocks the calling thread until the child exits.

#include <string>
#include <vector>

namespace Mirn::Platform {

struct ProcessOutput {
    bool started = false;  // false: the program could not be run (`error` says why)
    int exitCode = -1;     // the child's exit status; -1 when it died by a signal
    std::string output;    // its standard output
    std::string error;
};

// argv[0] names the program. Standard input is /dev/null; standard error is inherited.
ProcessOutput run_process(const std::vector<std::string>& argv);

// Whether `program` names an executable file in one of the PATH's folders.
bool program_on_path(const std::string& program);

}  // namespace Mirn::Platform
