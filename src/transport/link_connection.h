#pragma once
// One path of a link: its transport with the threads that serve it (the receive thread and, for a
// fixed destination, the keep-alive). A link has its base connection and, once its peer-to-peer
// set-up found one, a direct connection; both deliver into the network manager's queues and
// count into the link's statistics. Destroying a connection stops and joins its threads; the
// transport closes with its last holder. Made on the link worker or the set-up thread.

#include <memory>

#include "transport/keep_alive.h"
#include "transport/link_receiver.h"

namespace Mirn::Transport {

struct Connection {
    std::shared_ptr<LinkTransport> transport;
    std::unique_ptr<ReceiveThread> receiver;
    std::unique_ptr<KeepAlive> keepAlive;
};

// Starts the threads of `transport` (the keep-alive as KeepAlive::start says); false with
// LinkError::Io in *error (nothing left running).
bool start_connection(std::shared_ptr<LinkTransport> transport, const std::shared_ptr<const LinkRouting>& routing,
                      const std::shared_ptr<LinkStats>& stats, bool forwardToRelay, PeerToPeerSink peerToPeer,
                      Connection* out, LinkError* error, bool keepAliveToLearnedPeers = false);

}  // namespace Mirn::Transport
