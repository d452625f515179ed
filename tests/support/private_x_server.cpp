#include "support/private_x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "support/child_of_test.h"
#include "support/test_support.h"

namespace Mirn::TestUtil {

PrivateXServer::PrivateXServer(const std::string& screen, bool autoRepeat) { start(screen, {autoRepeat ? "r" : "-r"}); }

PrivateXServer::PrivateXServer(const std::string& screen, int32_t delayMs, int32_t intervalMs) {
    start(screen, {"r", "-ardelay", std::to_string(delayMs), "-arinterval", std::to_string(intervalMs)});
}

void PrivateXServer::start(const std::string& screen, const std::vector<std::string>& options) {
    int fds[2];
    if (pipe(fds) != 0) return;
    // -displayfd: the server picks a free display number and writes it to the pipe once it
    // accepts connections. -noreset: settings made by a client that has gone (the screen-saver
    // timeout) stay; by default the server starts over when its last client leaves. Made before
    // the fork: the child of a threaded process allocates nothing.
    std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                                     "-nolisten", "tcp", "-noreset"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const TestUtil::DieWithParent dieWithParent;
    pid_ = fork();
    if (pid_ == 0) {
        dieWithParent.apply();
        close(fds[0]);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execvp("Xvfb", argv.data());
        _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        return;
    }
    handle_ = ProcessHandle(pid_);
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        char c = 0;
        if (read(fds[0], &c, 1) != 1) break;  // the server ended
        if (c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
}

PrivateXServer::~PrivateXServer() {
    if (pid_ <= 0) return;
    handle_.signal(SIGTERM);
    for (int i = 0; i < 500; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (handle_.signal(SIGKILL)) waitpid(pid_, nullptr, 0);
}

namespace {

// The ids of the windows titled `title`, one a line. The title goes in as a regular expression
// anchored at both ends; the tests' titles hold no characters special to it or to the shell.
std::string windows_titled(const std::string& display, const std::string& title) {
    return shell_output("DISPLAY=" + display + " xdotool search --name '^" + title + "$' 2>/dev/null");
}

}  // namespace

std::string wait_for_window(const std::string& display, const std::string& title, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (true) {
        const std::string found = windows_titled(display, title);
        if (!found.empty()) return found.substr(0, found.find('\n'));
        if (std::chrono::steady_clock::now() >= end) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

bool press_return_until_closed(const std::string& display, const std::string& title, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        const std::string found = windows_titled(display, title);
        if (found.empty()) return true;
        const std::string window = found.substr(0, found.find('\n'));
        shell_output("DISPLAY=" + display + " xdotool windowfocus --sync " + window + " key --clearmodifiers Return 2>&1");
        for (int i = 0; i < 20 && !windows_titled(display, title).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return windows_titled(display, title).empty();
}

}  // namespace Mirn::TestUtil
