/*
 * Blocks the set-up thread in poll with a deadline and a stop signal. The basic wait_readable does
 * the polling; the variant with side work and sleep_until are built on it. Each wait appends its
 * own descriptors to the caller's vector and removes them before returning, so the caller's
 * entries keep their positions.
 */
#include "p2p/wait.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "utils/mirn_assert.h"

namespace Mirn::P2p {

StopSignal::StopSignal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    // Without its wake-up handle the set-up could not be stopped: a broken invariant of the host.
    MIRN_ASSERT(fd_ >= 0);
}

StopSignal::~StopSignal() { close(fd_); }

// Nothing here reads the eventfd back, so a raised signal stays raised for every later wait.
void StopSignal::raise() {
    const uint64_t one = 1;
    (void)!write(fd_, &one, sizeof one);
}

bool StopSignal::raised() const {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

Wake wait_readable(std::vector<pollfd>& fds, Clock::time_point deadline, const StopSignal& stop) {
    fds.push_back(pollfd{stop.fd(), POLLIN, 0});
    Wake result = Wake::Deadline;
    for (;;) {
        for (pollfd& p : fds) p.revents = 0;
        // Rounded up: with 0.4 ms left, rounding down would make poll return at once and the loop
        // spin.
        const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
        const int n = poll(fds.data(), fds.size(), left > 0 ? static_cast<int>(left) : 0);
        if (n < 0 && errno == EINTR) continue;
        if (fds.back().revents & POLLIN) {
            result = Wake::Stopped;
        } else if (n > 0) {
            // Error and hang-up conditions count too, so Ready does not promise POLLIN on a
            // descriptor.
            result = Wake::Ready;
        } else if (left > 0 && Clock::now() < deadline) {
            continue;  // poll rounds to milliseconds; wait out the rest
        }
        break;
    }
    fds.pop_back();
    return result;
}

Wake wait_readable(std::vector<pollfd>& fds, Clock::time_point deadline, const StopSignal& stop, SideWork* side) {
    if (side == nullptr) return wait_readable(fds, deadline, stop);
    for (;;) {
        // Asked anew each round, since serve() may move it. It has to move a passed due time
        // forward, or this loop runs without blocking until the deadline.
        const Clock::time_point due = side->due();
        fds.push_back(pollfd{side->fd(), POLLIN, 0});
        const Wake woke = wait_readable(fds, std::min(deadline, due), stop);
        const bool sideReady = (fds.back().revents & POLLIN) != 0;
        fds.pop_back();
        if (woke == Wake::Stopped) return woke;
        const Clock::time_point now = Clock::now();
        if (sideReady || now >= due) side->serve(now);
        // The bits of the inner wait are still in `fds`; side work alone sets none of them, and
        // the loop goes on.
        for (const pollfd& p : fds) {
            if (p.revents & POLLIN) return Wake::Ready;
        }
        if (now >= deadline) return Wake::Deadline;
    }
}

bool sleep_until(Clock::time_point deadline, const StopSignal& stop) {
    std::vector<pollfd> none;
    return wait_readable(none, deadline, stop) == Wake::Deadline;
}

}  // namespace Mirn::P2p
