#pragma once
// A flood of TCP connections that say nothing, from a process of its own (its descriptors are
// not the test's, its network namespace that of the thread that starts it) and from a source
// address of its choice (127.0.0.2: another machine on the vehicle's network). The connections
// stay open until the flood is released.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace Mirn::TestUtil {

class SilentFlood {
public:
    // Starts `count` connections from the IPv4 address `from` to `to`:`port`.
    SilentFlood(uint16_t port, int count, const std::string& from = "127.0.0.2", const std::string& to = "127.0.0.1") {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(port);
        if (::inet_pton(AF_INET, from.c_str(), &source.sin_addr) != 1 || ::inet_pton(AF_INET, to.c_str(), &target.sin_addr) != 1) {
            return;
        }
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            rlimit own{};
            ::getrlimit(RLIMIT_NOFILE, &own);
            own.rlim_cur = own.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &own);
            int opened = 0;
            for (int i = 0; i < count; ++i) {
                const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
                    ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
                    break;
                }
                ++opened;
                if (i == count / 2) {
                    const char half = 'h';
                    [[maybe_unused]] const ssize_t w = ::write(ready[1], &half, 1);
                }
            }
            const char done = opened == count ? 'd' : 'f';
            [[maybe_unused]] const ssize_t w = ::write(ready[1], &done, 1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        ready_ = ready[0];
    }
    ~SilentFlood() {
        if (ready_ >= 0) ::close(ready_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    SilentFlood(const SilentFlood&) = delete;
    SilentFlood& operator=(const SilentFlood&) = delete;

    // Waits until half of the connections are open.
    bool halfway() { return next() == 'h'; }
    // Waits until the flooder is through: true when every connection was opened.
    bool done() { return next() == 'd'; }

private:
    char next() {
        char mark = 0;
        return ready_ >= 0 && ::read(ready_, &mark, 1) == 1 ? mark : 0;
    }
    pid_t pid_ = -1;
    int ready_ = -1;
};

// Descriptors open in process `pid` ("self" for this one); `unknown` when the listing cannot be
// read (no descriptor left to open it with).
inline int open_descriptors(const std::string& pid = "self", int unknown = 1024) {
    std::error_code error;
    std::filesystem::directory_iterator it("/proc/" + pid + "/fd", error);
    if (error) return unknown;
    int n = 0;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) ++n;
    return n;
}

}  // namespace Mirn::TestUtil
