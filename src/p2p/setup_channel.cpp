#include "p2p/setup_channel.h"

#include <unistd.h>

#include <cstdint>

namespace Mirn::P2p {

SetupInbox::SetupInbox(size_t capacity) : capacity_(capacity) {}

void SetupInbox::updateReadyLocked() {
    const bool ready = closed_ || !messages_.empty();
    if (ready && !readyRaised_) ready_.raise();
    if (!ready && readyRaised_) {
        uint64_t count = 0;
        (void)!read(ready_.fd(), &count, sizeof count);
    }
    readyRaised_ = ready;
}

bool SetupInbox::push(P2pMessage message) {
    std::lock_guard lock(mutex_);
    if (closed_ || messages_.size() >= capacity_) return false;
    messages_.push_back(std::move(message));
    updateReadyLocked();
    return true;
}

void SetupInbox::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    updateReadyLocked();
}

SetupInbox::Taken SetupInbox::tryTake() {
    std::lock_guard lock(mutex_);
    Taken taken;
    if (!messages_.empty()) {
        taken.state = State::Message;
        taken.message = std::move(messages_.front());
        messages_.pop_front();
    } else if (closed_) {
        taken.state = State::Closed;
    }
    updateReadyLocked();
    return taken;
}

SendOutcome send_until(const SetupChannel& channel, const P2pMessage& message, Clock::time_point deadline,
                       SideWork* side) {
    std::vector<pollfd> none;
    for (;;) {
        const SendOutcome outcome = channel.send(message);
        if (outcome != SendOutcome::Full) return outcome;
        if (Clock::now() >= deadline) return SendOutcome::Full;
        if (wait_readable(none, std::min(deadline, Clock::now() + milliseconds(5)), *channel.stop, side) == Wake::Stopped) {
            return SendOutcome::Full;
        }
    }
}

SetupInbox::Taken take_until(const SetupChannel& channel, Clock::time_point deadline, SideWork* side) {
    std::vector<pollfd> fds;
    for (;;) {
        SetupInbox::Taken taken = channel.inbox->tryTake();
        if (taken.state != SetupInbox::State::Empty) return taken;
        fds.assign(1, pollfd{channel.inbox->fd(), POLLIN, 0});
        if (wait_readable(fds, deadline, *channel.stop, side) != Wake::Ready) return taken;
    }
}

PhaseOutcome await_phase_signal(const SetupChannel& channel, P2pMessage::Kind signal, Clock::time_point deadline,
                                SideWork* side) {
    // Drain, then wait.
    bool got = false;
    bool closed = false;
    for (;;) {
        SetupInbox::Taken taken = channel.inbox->tryTake();
        if (taken.state == SetupInbox::State::Empty) break;
        if (taken.state == SetupInbox::State::Closed) {
            closed = true;
            break;
        }
        got = got || taken.message.kind == signal;
    }
    if (got) return PhaseOutcome::Agreed;
    if (closed) return PhaseOutcome::Failed;
    SetupInbox::Taken taken = take_until(channel, deadline, side);
    if (taken.state == SetupInbox::State::Empty) return PhaseOutcome::TimedOut;
    return taken.state == SetupInbox::State::Message && taken.message.kind == signal ? PhaseOutcome::Agreed
                                                                                      : PhaseOutcome::Failed;
}

PhaseOutcome send_phase_signal(const SetupChannel& channel, P2pMessage::Kind signal, Clock::time_point deadline,
                               SideWork* side) {
    // A queue that stays full past the limit is a time-out, not a failure.
    switch (send_until(channel, P2pMessage::signal(signal), deadline, side)) {
        case SendOutcome::Sent: return PhaseOutcome::Agreed;
        case SendOutcome::Full: return PhaseOutcome::TimedOut;
        case SendOutcome::Closed: return PhaseOutcome::Failed;
    }
    return PhaseOutcome::Failed;
}

PhaseOutcome both_halves(PhaseOutcome sent, PhaseOutcome awaited) {
    if (sent == PhaseOutcome::TimedOut || awaited == PhaseOutcome::TimedOut) return PhaseOutcome::TimedOut;
    return sent == PhaseOutcome::Agreed && awaited == PhaseOutcome::Agreed ? PhaseOutcome::Agreed : PhaseOutcome::Failed;
}

PhaseOutcome exchange_phase_signal(const SetupChannel& channel, P2pMessage::Kind signal, milliseconds limit,
                                   SideWork* side) {
    const Clock::time_point deadline = Clock::now() + limit;
    const PhaseOutcome sent = send_phase_signal(channel, signal, deadline, side);
    if (sent == PhaseOutcome::TimedOut) return sent;
    return both_halves(sent, await_phase_signal(channel, signal, deadline, side));
}

}  // namespace Mirn::P2p
