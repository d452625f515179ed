#include "modules/audio/audio_link_thread.h"

#include <chrono>

namespace Mirn {

bool AudioLinkTicket::begin() {
    int expected = kStarting;
    return state_.compare_exchange_strong(expected, kBegun);
}

AudioLinkThread::~AudioLinkThread() { end(0.0); }

void AudioLinkThread::start(Body body) {
    ticket_ = std::make_shared<AudioLinkTicket>();
    started_.reset();
    thread_ = std::thread([ticket = ticket_, body = std::move(body)] {
        body(*ticket);
        {
            std::lock_guard<std::mutex> lock(ticket->mutex_);
            ticket->ended_ = true;
        }
        ticket->endedSignal_.notify_all();
    });
}

bool AudioLinkThread::starting() const {
    return thread_.joinable() && ticket_->state_.load() == AudioLinkTicket::kStarting;
}

bool AudioLinkThread::end(double graceSeconds) {
    if (!thread_.joinable()) return false;
    {
        std::unique_lock<std::mutex> lock(ticket_->mutex_);
        ticket_->endedSignal_.wait_for(lock, std::chrono::duration<double>(graceSeconds),
                                       [&] { return ticket_->ended_; });
    }
    if (giveUp()) return true;
    // Ended, or past its begin: it ends on its own now.
    thread_.join();
    ticket_.reset();
    return false;
}

bool AudioLinkThread::giveUp() {
    if (!thread_.joinable()) return false;
    int expected = AudioLinkTicket::kStarting;
    if (!ticket_->state_.compare_exchange_strong(expected, AudioLinkTicket::kGivenUp)) return false;
    thread_.detach();
    ticket_.reset();
    return true;
}

}  // namespace Mirn
