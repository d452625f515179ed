/*
 * Runs one thread per kept-alive connection that repeats a prebuilt datagram until the handle's
 * destructor posts a message to the shared one-slot channel and joins it.
 */
#include "transport/keep_alive.h"

#include "utils/log.h"
#include "utils/thread.h"

namespace Mirn::Transport {

std::unique_ptr<KeepAlive> KeepAlive::start(std::shared_ptr<LinkTransport> transport, bool toLearnedPeers) {
    std::unique_ptr<KeepAlive> keepAlive(new KeepAlive());
    if (!toLearnedPeers && !std::holds_alternative<SocketAddress>(transport->destination())) return keepAlive;
    // The thread holds its own references to the transport and the channel, so both live until its
    // loop ends.
    keepAlive->thread_ = std::thread([transport = std::move(transport), shutdown = keepAlive->shutdown_] {
        Mirn::set_thread_name("Connection Keep Alive");
        const uint8_t zero = 0;
        const SharedBytes datagram = build_packet(&zero, 1, NetworkPacketType::KeepAlive);
        while (true) {
            // This wait is also the timer: the first datagram leaves after 333 ms, and shutdown
            // need not sit out a period.
            if (shutdown->receiveFor(kPeriod)) return;
            transport->send(datagram->data(), datagram->size());
        }
    });
    return keepAlive;
}

KeepAlive::~KeepAlive() {
    if (!thread_.joinable()) return;
    if (shutdown_->send(true) != SendResult::Sent) {
        MIRN_LOG_ERROR("Failed to send link keep alive shutdown message: sending on a closed channel");
    }
    thread_.join();
}

}  // namespace Mirn::Transport
