#include "platform/child_reaper.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace Mirn::Platform {
namespace {

// A child whose pidfd could not be had (descriptors used up) is asked again this often.
constexpr int kAskAgainMs = 100;

struct Child {
    pid_t pid;
    int pidfd;  // -1: none, asked by pid
    std::function<void(int status)> onEnd;
};

// The waitpid status of what waitid found.
int wait_status_of(const siginfo_t& info) {
    if (info.si_code == CLD_EXITED) return (info.si_status & 0xff) << 8;
    return info.si_status & 0x7f;  // killed, or dumped
}

class Reaper {
public:
    void add(pid_t pid, std::function<void(int status)> onEnd) {
        // Called directly: glibc 2.36's <sys/pidfd.h> declares its wrapper without C linkage.
        // The descriptor is close-on-exec by itself.
        const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        std::lock_guard lock(mutex_);
        children_.push_back(Child{pid, pidfd, std::move(onEnd)});
        if (!started_) start();
        const uint64_t one = 1;
        if (wake_ >= 0 && write(wake_, &one, sizeof one) < 0) {
            // The counter is full: the thread is awake already.
        }
    }

    size_t left() {
        std::lock_guard lock(mutex_);
        return children_.size();
    }

private:
    // Under the lock.
    void start() {
        if (wake_ < 0) wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        try {
            std::thread([this] { run(); }).detach();
            started_ = true;
        } catch (const std::system_error&) {
            // No thread now: the children wait for the next program's attempt.
        }
    }

    void run() {
        set_os_thread_name("Child reaper");
        std::vector<pollfd> fds;
        for (;;) {
            bool askAgain = false;
            std::vector<std::pair<std::function<void(int)>, int>> ended;
            {
                std::lock_guard lock(mutex_);
                reapEnded(ended);
                fds.assign(1, pollfd{wake_, POLLIN, 0});
                for (const Child& c : children_) {
                    if (c.pidfd >= 0) fds.push_back(pollfd{c.pidfd, POLLIN, 0});
                    else askAgain = true;
                }
            }
            // Outside the lock: what a caller does with an end may hand over another program.
            for (auto& [onEnd, status] : ended) onEnd(status);
            ended.clear();
            if (wake_ < 0) askAgain = true;
            const int n = poll(fds.data(), fds.size(), askAgain ? kAskAgainMs : -1);
            if (n < 0 && errno != EINTR && errno != EAGAIN) {
                std::this_thread::sleep_for(std::chrono::milliseconds(kAskAgainMs));  // ENOMEM: later
            }
            uint64_t count = 0;
            if (wake_ >= 0 && (fds[0].revents & POLLIN) != 0 && read(wake_, &count, sizeof count) < 0) {
                // Another wake-up took it: nothing to read.
            }
        }
    }

    // Under the lock: collects every child that has ended (or that another wait took away), and
    // into `ended` the calls owed for those whose status was had.
    void reapEnded(std::vector<std::pair<std::function<void(int)>, int>>& ended) {
        for (size_t i = 0; i < children_.size();) {
            Child& c = children_[i];
            bool gone = false;
            if (c.pidfd >= 0) {
                // By the pidfd: it names this process, never a later one that got the same pid.
                siginfo_t info{};
                const int rc = waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(c.pidfd), &info, WEXITED | WNOHANG);
                gone = (rc == 0 && info.si_pid != 0) || (rc < 0 && errno != EINTR);
                if (rc == 0 && info.si_pid != 0 && c.onEnd) ended.emplace_back(std::move(c.onEnd), wait_status_of(info));
            } else {
                int status = 0;
                const pid_t rc = waitpid(c.pid, &status, WNOHANG);
                gone = rc == c.pid || (rc < 0 && errno != EINTR);
                if (rc == c.pid && c.onEnd) ended.emplace_back(std::move(c.onEnd), status);
            }
            if (!gone) {
                ++i;
                continue;
            }
            if (c.pidfd >= 0) close(c.pidfd);
            children_[i] = children_.back();
            children_.pop_back();
        }
    }

    std::mutex mutex_;  // Reaper::children_, started_
    std::vector<Child> children_;
    bool started_ = false;
    int wake_ = -1;  // eventfd: a child was added; -1 when none could be made (then asked by time)
};

// Never destroyed: the thread runs until the process ends, past the statics' destruction.
Reaper& reaper() {
    static Reaper* const instance = new Reaper;
    return *instance;
}

}  // namespace

void reap_when_ended(pid_t pid, std::function<void(int status)> onEnd) {
    if (pid > 0) reaper().add(pid, std::move(onEnd));
}

size_t children_left_to_reap() { return reaper().left(); }

}  // namespace Mirn::Platform
