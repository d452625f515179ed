#include "plugin_sdk/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/loopback_listener.h"

extern char** environ;

namespace Mirn::Test {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args, const std::string& outputPath)
    : ChildProcess(program, args, outputPath, Options{}) {}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args, const std::string& outputPath,
                           const Options& options) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    if (!outputPath.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const std::string errors = outputPath + ".err";
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (options.ownProcessGroup) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    if (posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), environ) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    stdin_ = fds[1];
}

ChildProcess::~ChildProcess() { finish(); }

void ChildProcess::writeLine(const std::string& line) {
    const std::string text = line + "\n";
    if (stdin_ >= 0) (void)!::write(stdin_, text.data(), text.size());
}

bool ChildProcess::write(const void* data, size_t size) {
    return stdin_ >= 0 && ::write(stdin_, data, size) == static_cast<ssize_t>(size);
}

int ChildProcess::finish(double seconds) {
    if (stdin_ >= 0) close(stdin_), stdin_ = -1;
    if (pid_ <= 0) return -1;
    int status = 0;
    for (int i = 0; i < seconds * 100; ++i) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return -1;
}

int free_tcp_port() { return TestUtil::free_loopback_port(); }

}  // namespace Mirn::Test
