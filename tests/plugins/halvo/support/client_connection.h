#pragma once
// The Halvo client's side of its connections to a fake service, as the kernel shows it to this
// process (the client runs in the test's own process): the sockets connected to the service's
// port, their send queues, and the client thread that waits on them. Tests that hold the
// client's writer wait for these states instead of sleeping for them.
//
// The client thread (one asio runtime) has nothing left to run when it sleeps in its epoll wait
// with a time-out other than zero: asio waits with a zero time-out while handlers are queued. A
// thread that is woken reads "running" in /proc until it sleeps again; only a sleeping one shows
// its system call. The process is still when every other thread of it sleeps and the client
// thread, looked at last, sleeps in that wait: what any of them posted to it before it slept has
// run (a blocking job's thread of the client that posts its result and ends is either seen
// running, or gone, and then its result was posted before the client thread was looked at).
// Stillness shows only that the client thread has run what it was already given: a blocking job
// that sleeps (a resolution waiting for its name server, a page read from the disk) leaves the
// process just as still while its result is still to come, so it is no sign that such a job has
// ended, nor that the task awaiting it has.

#include <chrono>
#include <string>

namespace Mirn::halvo_test {

// What the kernel says of the client's connections to `peerPort` on a loopback address, and of
// this process's threads.
struct ClientConnectionState {
    bool found = false;        // a socket connected to the port, watched by a waiting thread
    bool sendStalled = false;  // one of them takes no more until the peer reads: not writable,
                               // bytes waiting unsent, none in flight whose acknowledgement could
                               // free room, and the peer's window closed
    bool still = false;        // every other thread sleeps, the client thread in its wait
    std::string evidence;      // per socket its queues and window; the threads that did not sleep
};

ClientConnectionState client_connection_state(int peerPort);

// Waits until the client's writer is held for good by a service that stopped reading: a
// connection's send queue takes nothing more (sendStalled), and after that the process is still,
// so the client's last write has been marked as progress. False with the evidence of the last
// look when that does not come within `limit`.
bool wait_for_held_writer(int peerPort, std::chrono::milliseconds limit, std::string* evidence);

}  // namespace Mirn::halvo_test
