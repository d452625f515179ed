#pragma once
// Runs a program for a benchmark (the ffmpeg tool making a clip, an anchor decoding it) and waits
// for it: true when it started and exited with 0. The program is found on PATH.

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace Mirn::BenchUtil {

inline bool run_program(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace Mirn::BenchUtil
