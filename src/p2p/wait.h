#pragma once
// The waits of the peer-to-peer set-up: every wait is a poll on file descriptors with a deadline
// and the set-up's stop signal, so a set-up thread never blocks past its step's limit and ends
// promptly when the link stops it. The set-up runs on one thread of its own; its concurrent
// parts (listeners, probers, hole-punch tasks) are state machines driven by one such wait.
// StopSignal: raise() from any thread; the waits read it on the set-up thread.

#include <poll.h>

#include <chrono>
#include <vector>

namespace Mirn::P2p {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    void raise();
    bool raised() const;
    int fd() const { return fd_; }

private:
    int fd_ = -1;  // eventfd, readable once raised
};

enum class Wake { Ready, Deadline, Stopped };

// Waits until one of `fds` is readable (their revents are filled in), `deadline` passes or
// `stop` is raised. A stop wins over ready descriptors; ready descriptors win over the deadline.
Wake wait_readable(std::vector<pollfd>& fds, Clock::time_point deadline, const StopSignal& stop);
// Waits until `deadline` or the stop: true when the deadline came.
bool sleep_until(Clock::time_point deadline, const StopSignal& stop);

// Work that a wait keeps up for an earlier step while it waits for something else: served
// whenever its descriptor is readable and once it is due. fd() may be -1 (nothing to watch).
class SideWork {
public:
    virtual ~SideWork() = default;
    virtual int fd() const = 0;
    virtual Clock::time_point due() const = 0;
    virtual void serve(Clock::time_point now) = 0;
};

// wait_readable that serves `side` (when not null) on the way: it returns only for `fds`, the
// deadline or the stop, never for the side work.
Wake wait_readable(std::vector<pollfd>& fds, Clock::time_point deadline, const StopSignal& stop, SideWork* side);

}  // namespace Mirn::P2p
