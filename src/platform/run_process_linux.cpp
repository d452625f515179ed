#include "platform/run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "platform/platform.h"
#include "platform/process_cpu_time.h"

extern char** environ;

namespace Mirn::Platform {

ProcessOutput run_process(const std::vector<std::string>& argv) { return run_process(argv, ProcessOptions{}); }

ProcessOutput run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
    ProcessOutput result;
    if (argv.empty()) {
        result.error = "no program given";
        return result;
    }
    const bool feed = !options.input.empty();
    int outFds[2];
    int inFds[2] = {-1, -1};
    if (pipe2(outFds, O_CLOEXEC) != 0 || (feed && pipe2(inFds, O_CLOEXEC) != 0)) {
        result.error = "pipe: " + system_error_message(errno);
        return result;
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (feed) posix_spawn_file_actions_adddup2(&actions, inFds[0], 0);
    else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFds[1], 1);
    if (options.captureStderr) posix_spawn_file_actions_adddup2(&actions, outFds[1], 2);
    // Only the standard streams: no socket or file of this process reaches the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // With a time limit, a process group of its own: the limit then ends the child and whatever it
    // started (a shell's command, a library's helper), which would otherwise live on holding the
    // inherited streams. Without one the child stays in this group, so that a terminal's Ctrl+C
    // reaches a dialog as it reaches the program.
    // A stop flag ends the child the same way.
    const bool bounded = options.timeoutS > 0.0 || options.cpuLimitS > 0.0 || options.stop != nullptr;
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (bounded) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(outFds[1]);
    if (feed) close(inFds[0]);
    if (rc != 0) {
        close(outFds[0]);
        if (feed) close(inFds[1]);
        result.error = argv[0] + " could not be started: " + system_error_message(rc);
        return result;
    }
    result.started = true;
    if (options.started) options.started(pid);

    // A child that ends before it read its input must not end this process with SIGPIPE: the
    // signal is blocked on this thread while writing, and taken back if a write raised it.
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    bool sawPipe = false;
    int inFd = feed ? inFds[1] : -1;
    if (inFd >= 0) fcntl(inFd, F_SETFL, fcntl(inFd, F_GETFL) | O_NONBLOCK);
    size_t written = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.timeoutS);
    // Whether the child must end now (its time limit, or the stop flag); it is killed then.
    auto endNow = [&] {
        if (options.stop != nullptr && options.stop->load()) {
            result.stopped = true;
        } else if (options.timeoutS > 0.0 && std::chrono::steady_clock::now() >= deadline) {
            result.timedOut = true;
        } else if (options.cpuLimitS > 0.0 && process_cpu_seconds(pid).value_or(0.0) >= options.cpuLimitS) {
            result.overCpu = true;
        } else {
            return false;
        }
        kill(-pid, SIGKILL);
        return true;
    };
    char buffer[4096];
    bool outOpen = true;
    while (outOpen) {
        if (endNow()) break;
        int waitMs = -1;
        if (options.timeoutS > 0.0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            waitMs = static_cast<int>(std::clamp<int64_t>(left.count(), 1, 1000));
        }
        if (options.cpuLimitS > 0.0) waitMs = waitMs < 0 ? 50 : std::min(waitMs, 50);
        if (options.stop != nullptr) waitMs = waitMs < 0 ? 20 : std::min(waitMs, 20);
        pollfd fds[2] = {{outFds[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
        const int n = poll(fds, inFd >= 0 ? 2 : 1, waitMs);
        if (n < 0 && errno != EINTR) break;
        if (n <= 0) continue;
        if (fds[0].revents != 0) {
            const ssize_t got = read(outFds[0], buffer, sizeof buffer);
            if (got > 0) {
                const size_t room = options.maxOutput == 0 ? static_cast<size_t>(got)
                                    : options.maxOutput > result.output.size()
                                        ? std::min(static_cast<size_t>(got), options.maxOutput - result.output.size())
                                        : 0;
                result.output.append(buffer, room);
            } else if (got == 0 || errno != EINTR) {
                outOpen = false;
            }
        }
        if (inFd >= 0 && fds[1].revents != 0) {
            const ssize_t put = write(inFd, options.input.data() + written, options.input.size() - written);
            if (put > 0) written += static_cast<size_t>(put);
            if (put < 0 && errno == EPIPE) sawPipe = true;
            if ((put < 0 && errno != EAGAIN && errno != EINTR) || written == options.input.size()) {
                close(inFd);
                inFd = -1;
            }
        }
    }
    if (inFd >= 0) close(inFd);
    close(outFds[0]);
    if (sawPipe) {
        const timespec none{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    int status = 0;
    // A child that closed its output may still run: the time limits and the stop flag hold until
    // it exits.
    while (bounded && !result.timedOut && !result.overCpu && !result.stopped) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) {
            result.exitCode = done == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            result.endSignal = done == pid && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            return result;
        }
        if (endNow()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.endSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

bool program_on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path || program.empty() || program.find('/') != std::string::npos) return false;
    std::string folders = path;
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = end > start ? folders.substr(start, end - start) : ".";
        if (access((folder + "/" + program).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace Mirn::Platform
