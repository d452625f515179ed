/*
 * Runs a thread that its owner can abandon until the thread claims its ticket. The ticket's state
 * leaves kStarting once, by a compare-exchange from begin on the thread or from giveUp on the
 * owner, so exactly one of them wins and the other is told it lost. Owner and thread each hold the
 * ticket by shared pointer, so an abandoned thread can still read its state after the owner is
 * gone.
 */
#include "modules/audio/audio_link_thread.h"

#include <atomic>
#include <chrono>

namespace Mirn {

namespace {
std::atomic<int> g_leftBehind{0};
std::atomic<uint64_t> g_leftBehindEnded{0};
}  // namespace

int audio_threads_left_behind() { return g_leftBehind.load(); }
uint64_t left_behind_audio_threads_ended() { return g_leftBehindEnded.load(); }
void count_audio_thread_left_behind() { g_leftBehind.fetch_add(1); }
void uncount_audio_thread_left_behind() { g_leftBehind.fetch_sub(1); }
void count_left_behind_audio_thread_ended() {
    g_leftBehind.fetch_sub(1);
    g_leftBehindEnded.fetch_add(1);
}

bool AudioLinkTicket::begin() {
    int expected = kStarting;
    return state_.compare_exchange_strong(expected, kBegun);
}

AudioLinkThread::~AudioLinkThread() { end(0.0); }

void AudioLinkThread::start(Body body) {
    ticket_ = std::make_shared<AudioLinkTicket>();
    started_.reset();
    // The closure holds its own copy of the ticket, because giveUp resets the owner's while the
    // thread may still be running.
    thread_ = std::thread([ticket = ticket_, body = std::move(body)] {
        body(*ticket);
        if (ticket->state_.load() == AudioLinkTicket::kGivenUp) count_left_behind_audio_thread_ended();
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
        // The predicate covers a thread that ended before this wait began, whose notification has
        // already passed. With a grace of 0.0 this merely looks at ended_ once.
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
    // Counted before the thread can see itself given up, so that its end never counts first.
    count_audio_thread_left_behind();
    if (!ticket_->state_.compare_exchange_strong(expected, AudioLinkTicket::kGivenUp)) {
        uncount_audio_thread_left_behind();
        return false;
    }
    thread_.detach();
    ticket_.reset();
    return true;
}

}  // namespace Mirn
