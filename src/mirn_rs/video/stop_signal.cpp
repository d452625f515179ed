#include "mirn_rs/video/stop_signal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>

#include "utils/mirn_assert.h"

namespace mirn_rs::video {

struct StopReceiver::State {
    std::atomic<bool> given{false};
    int fd = -1;
    ~State() {
        if (fd >= 0) ::close(fd);
    }
};

bool StopReceiver::given() const { return state_->given.load(); }

int StopReceiver::fd() const { return state_->fd; }

StopSender& StopSender::operator=(StopSender&& other) noexcept {
    if (this != &other) {
        send();
        state_ = std::move(other.state_);
    }
    return *this;
}

void StopSender::send() {
    if (!state_) return;
    if (!state_->given.exchange(true)) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(state_->fd, &one, sizeof one);
    }
    state_.reset();
}

std::pair<StopSender, StopReceiver> make_stop_channel() {
    auto state = std::make_shared<StopReceiver::State>();
    state->fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    MIRN_ASSERT(state->fd >= 0);
    StopSender sender;
    sender.state_ = state;
    StopReceiver receiver;
    receiver.state_ = std::move(state);
    return {std::move(sender), std::move(receiver)};
}

}  // namespace mirn_rs::video
