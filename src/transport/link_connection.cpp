/*
 * Brings up a path's threads and fills the caller's connection only after the receive thread, the
 * one step that reports failure, has started.
 */
#include "transport/link_connection.h"

namespace Mirn::Transport {

bool start_connection(std::shared_ptr<LinkTransport> transport, const std::shared_ptr<const LinkRouting>& routing,
                      const std::shared_ptr<LinkStats>& stats, bool forwardToRelay, PeerToPeerSink peerToPeer,
                      Connection* out, LinkError* error, bool keepAliveToLearnedPeers) {
    auto receiver = ReceiveThread::New::start(transport, routing, stats, forwardToRelay, std::move(peerToPeer), error);
    if (!receiver) return false;
    // The transport is still copied here; only the last assignment moves it.
    out->keepAlive = KeepAlive::start(transport, keepAliveToLearnedPeers);
    out->receiver = std::move(receiver);
    out->transport = std::move(transport);
    return true;
}

}  // namespace Mirn::Transport
