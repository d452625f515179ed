#pragma once
// A one-shot stop signal between the owner of a receiver and the receiver's thread: the sending
// end sends once, and dropping it unsent counts as a send, so a freed owner always ends the
// thread. The receiving end is polled (given) and waited on through its eventfd, which a poller
// of the receiver's thread watches beside its sockets. Send and drop from any thread; the
// receiving end on the receiver's thread.

#include <memory>
#include <utility>

namespace mirn_rs::video {

class StopSender;

class StopReceiver {
public:
    bool given() const;
    // Readable once the signal is given; owned by the channel.
    int fd() const;

private:
    friend std::pair<StopSender, StopReceiver> make_stop_channel();
    struct State;
    std::shared_ptr<State> state_;
    friend class StopSender;
};

class StopSender {
public:
    StopSender() = default;
    StopSender(StopSender&&) noexcept = default;
    StopSender& operator=(StopSender&& other) noexcept;
    StopSender(const StopSender&) = delete;
    StopSender& operator=(const StopSender&) = delete;
    ~StopSender() { send(); }

    void send();

private:
    friend std::pair<StopSender, StopReceiver> make_stop_channel();
    std::shared_ptr<StopReceiver::State> state_;
};

// The process ends when no eventfd can be made (it is out of descriptors).
std::pair<StopSender, StopReceiver> make_stop_channel();

}  // namespace mirn_rs::video
