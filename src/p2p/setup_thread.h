#pragma once
// The set-up thread of a link with peer-to-peer settings: one thread of its own (no name) that
// runs set-up attempts one after another until the link has taken a verified direct path. An
// attempt waits until the base path carries set-up messages (`baseReady`), then runs
// find_direct_path over the link's base path, the link's connection on the punched
// socket (`connect`), verify_path over that connection; a failure is logged at debug level
// with its text and the next attempt starts 1 s later. A verified connection goes to the link
// (`handOver`, which never waits); the link writes "Established" then and the thread ends.
// When the link refuses the connection (it is closing), the next attempt starts at once.
//
// Stopping: stop() raises the thread's stop signal, which every wait of the set-up polls, and
// joins; the set-up ends at its current wait, closes its sockets and the thread ends promptly.
// stop() is idempotent and runs on destruction. The link stops the thread from its own threads
// (never from inside a callback below, which run on the set-up thread).
//
// Messages of a failed attempt are left in the base inbox on purpose: the two ends retry on
// their own clocks, and the peer's PeerInfo of its next attempt may arrive before this end
// starts its own; the candidate exchange takes the latest PeerInfo and ignores what it does
// not expect.

#include <functional>
#include <memory>
#include <thread>

#include "p2p/direct_path.h"

namespace Mirn::P2p {

// A connection the link made on a punched path, on which the set-up verifies the path.
class DirectPath {
public:
    virtual ~DirectPath() = default;
    // Sends set-up messages on the path; its inbox holds what arrived on it; its stop is the set-up
    // thread's.
    virtual const SetupChannel& channel() const = 0;
    // Called once verification passed: from now on the peer's late verification messages are
    // answered as they arrive (answer_after_verification), also after the set-up thread ended.
    virtual void keepAnswering() = 0;
};

struct SetupTask {
    AttemptInput input;
    // The link's base path (the stop is the thread's own).
    std::function<SendOutcome(const P2pMessage&)> send;
    std::shared_ptr<SetupInbox> inbox;
    ProgressReporter report;  // Querying .. Verifying; may be empty
    // The link's connection on the punched path; its channel's stop must be `stop`.
    std::function<SetupResult<std::unique_ptr<DirectPath>>(const HolePunchRecord& record,
                                                           const std::shared_ptr<StopSignal>& stop)>
        connect;
    // Gives the verified connection to the link; never waits. False: the link took nothing.
    std::function<bool(std::unique_ptr<DirectPath> path, const SocketAddress& local, const SocketAddress& remote)>
        handOver;
    // Whether the base path carries set-up messages now (an encrypted link's tunnel has a
    // session); an attempt waits for it, so none is spent while its messages would be lost.
    // Empty: always.
    std::function<bool()> baseReady;
    milliseconds retryPause{1000};
    milliseconds verifyLimit = kVerifyLimit;
};

// Attempts until a hand-over (true) or the stop (false), on the calling thread.
bool connect_until_established(const SetupTask& task, const std::shared_ptr<StopSignal>& stop);

class P2pThreadHandle;

// The thread running connect_until_established; empty (logged) when no thread can be started.
std::unique_ptr<P2pThreadHandle> spawn_p2p_thread(SetupTask task);

class P2pThreadHandle {
public:
    ~P2pThreadHandle();
    P2pThreadHandle(const P2pThreadHandle&) = delete;
    P2pThreadHandle& operator=(const P2pThreadHandle&) = delete;

    void stop();

private:
    friend std::unique_ptr<P2pThreadHandle> spawn_p2p_thread(SetupTask task);
    P2pThreadHandle() = default;
    std::shared_ptr<StopSignal> stop_ = std::make_shared<StopSignal>();
    std::thread thread_;
};

}  // namespace Mirn::P2p
