#pragma once
// What a link gives its peer-to-peer set-up to talk to the peer over the link's base path:
//   - `send`: hands one set-up message to the link, which sends it (compact JSON + type byte 7)
//     over its base connection. It never waits: Full when the link's outgoing set-up queue has
//     no room, Closed once the link is gone. The set-up retries Full within its step's limit, so
//     a link that sends nothing can delay the set-up but never block its thread or its stop.
//   - `inbox`: the set-up messages the link's receiver decoded from its base connection, in
//     arrival order; the link pushes without waiting (a full inbox drops) and closes it when its
//     receiver ends.
//   - `stop`: raised by the link to end the set-up at its current wait.
// Trust: every message in the inbox must come from the link's authenticated peer. On an
// encrypted link that holds by construction (only datagrams the tunnel opened with the peer's
// static key are decoded), so the key a PeerInfo carries is bound to that peer. A plain link has
// no authenticated peer: its direct path is plain too, and the set-up uses no key from it.
// All steps of one attempt take from the one inbox: a message taken by a step is gone for the
// later steps. Thread: the set-up thread takes; the link's threads push and send.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "p2p/setup_error.h"
#include "p2p/setup_messages.h"
#include "p2p/wait.h"

namespace Mirn::P2p {

class SetupInbox {
public:
    static constexpr size_t kCapacity = 64;
    explicit SetupInbox(size_t capacity = kCapacity);

    // Any thread; never waits. False (the message dropped) when full or closed.
    bool push(P2pMessage message);
    void close();

    enum class State { Message, Empty, Closed };
    struct Taken {
        State state = State::Empty;
        P2pMessage message;
    };
    // Closed only once closed and drained.
    Taken tryTake();
    // Readable while a message waits or the inbox is closed.
    int fd() const { return ready_.fd(); }

private:
    void updateReadyLocked();
    std::mutex mutex_;  // SetupInbox::mutex_ guards messages_ and closed_
    std::deque<P2pMessage> messages_;
    size_t capacity_;
    bool closed_ = false;
    bool readyRaised_ = false;
    StopSignal ready_;  // an eventfd used as a level: raised while messages_ is not empty or closed
};

enum class SendOutcome { Sent, Full, Closed };

struct SetupChannel {
    std::function<SendOutcome(const P2pMessage&)> send;
    std::shared_ptr<SetupInbox> inbox;
    std::shared_ptr<StopSignal> stop;
};

// Sends, retrying a full queue every 5 ms until `deadline`: Sent, Closed, or Full when the
// deadline or the stop came first. `side` (may be null) is served while it waits.
SendOutcome send_until(const SetupChannel& channel, const P2pMessage& message, Clock::time_point deadline,
                       SideWork* side = nullptr);

// The next message within `deadline` (one already waiting at once): Message, Empty on the
// deadline or stop, Closed when the link closed the inbox. `side` (may be null) is served while
// it waits.
SetupInbox::Taken take_until(const SetupChannel& channel, Clock::time_point deadline, SideWork* side = nullptr);

// Phase start signals (StartHolePunching, StartValidation): both ends send theirs and wait for
// the peer's within `limit`. Messages already waiting are dropped while the signal is looked for
// among them; any other message that arrives first fails the exchange. `side` (may be null) is
// served until the exchange ends.
enum class PhaseOutcome { Agreed, TimedOut, Failed };
PhaseOutcome exchange_phase_signal(const SetupChannel& channel, P2pMessage::Kind signal, milliseconds limit,
                                   SideWork* side = nullptr);

// The two halves of the exchange, for an end that must wait for the peer's signal before it sends
// its own (the follower of hole_punch.h). await_phase_signal: the peer's signal by `deadline`, as
// the exchange waits for it. send_phase_signal: Agreed once sent, TimedOut when the queue stayed
// full, Failed when closed. both_halves: the exchange's outcome of the two.
PhaseOutcome await_phase_signal(const SetupChannel& channel, P2pMessage::Kind signal, Clock::time_point deadline,
                                SideWork* side = nullptr);
PhaseOutcome send_phase_signal(const SetupChannel& channel, P2pMessage::Kind signal, Clock::time_point deadline,
                               SideWork* side = nullptr);
PhaseOutcome both_halves(PhaseOutcome sent, PhaseOutcome awaited);

inline constexpr milliseconds kPhaseSignalLimit{3000};
inline constexpr milliseconds kMessagePoll{113};

}  // namespace Mirn::P2p
