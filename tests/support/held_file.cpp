/*
 * Holds reads of one file by leaving their fanotify permission events unanswered. The constructor
 * marks the file and starts a thread running listen(), which collects event descriptors until
 * released_ is set, then answers them with FAN_ALLOW. That thread uses fd_ throughout, so the
 * descriptor is closed only after the join.
 */
#include "support/held_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <vector>

namespace Mirn::TestUtil {

HeldFile::HeldFile(const std::string& path) {
    fd_ = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return;
    if (fanotify_mark(fd_, FAN_MARK_ADD, FAN_ACCESS_PERM, AT_FDCWD, path.c_str()) != 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    thread_ = std::thread([this] { listen(); });
}

HeldFile::~HeldFile() {
    // Released as well as stopped: listen() leaves its loop only with nothing held, so a stop
    // alone would wait on unanswered reads.
    released_.store(true);
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
}

void HeldFile::listen() {
    std::vector<int> holding;  // the event descriptors not answered yet
    auto answer = [this](int eventFd) {
        fanotify_response response{};
        response.fd = eventFd;
        response.response = FAN_ALLOW;
        [[maybe_unused]] const ssize_t n = ::write(fd_, &response, sizeof response);
        ::close(eventFd);
    };
    while (!stop_.load() || !holding.empty()) {
        if (released_.load()) {
            for (int eventFd : holding) answer(eventFd);
            holding.clear();
            if (stop_.load()) break;
        }
        pollfd p{fd_, POLLIN, 0};
        // The 20 ms timeout bounds how long a release goes unnoticed while no read arrives.
        if (::poll(&p, 1, 20) <= 0) continue;
        alignas(fanotify_event_metadata) char buffer[4096];
        ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) continue;
        for (auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer); FAN_EVENT_OK(event, n);
             event = FAN_EVENT_NEXT(event, n)) {
            if (event->fd < 0) continue;
            if (event->mask & FAN_ACCESS_PERM) {
                held_.fetch_add(1);
                // Stays open until answered, since the response names the event by this
                // descriptor; once released, the next pass answers it.
                holding.push_back(event->fd);
            } else {
                ::close(event->fd);
            }
        }
    }
}

}  // namespace Mirn::TestUtil
