#include "transport/link_receiver.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "utils/chrono.h"
#include "utils/log.h"
#include "utils/thread.h"

namespace Mirn::Transport {
namespace {

struct LoopState {
    std::shared_ptr<LinkTransport> transport;
    std::shared_ptr<const LinkRouting> routing;
    std::shared_ptr<LinkStats> stats;
    bool forwardToRelay = false;
    PeerToPeerSink peerToPeer;
    std::shared_ptr<std::atomic<bool>> running;
    std::shared_ptr<std::atomic<int64_t>> lastReceive;
    int wakeFd = -1;
};

void route(const LoopState& s, ReceivedDatagram received) {
    s.lastReceive->store(static_cast<int64_t>(Mirn::time_now_ns()));
    auto whole = std::make_shared<const std::vector<uint8_t>>(std::move(received.bytes));
    if (s.forwardToRelay && s.routing->relay) {
        const SendResult result = s.routing->relay->trySend(whole);
        if (result != SendResult::Sent) MIRN_LOG_ERROR("Failed to forward a datagram to the relay links: %s", send_error_text(result));
    }
    auto split = split_datagram(std::move(whole));
    if (!split) return;
    const uint8_t type = split->type;
    QueuedDatagram item{received.sender, std::move(split->payload), 0, s.transport->tunnelled()};
    if (LinkStats::slotOf(type)) {
        const ByteView payload = item.payload;
        s.routing->queues->offer(type, std::move(item));
        s.stats->recordReceived(type, payload.data, payload.size);
    } else if (type == static_cast<uint8_t>(NetworkPacketType::P2P)) {
        if (s.peerToPeer) s.peerToPeer(item);
        else MIRN_LOG_DEBUG("Dropped a peer-to-peer datagram: this link has no peer-to-peer set-up");
    } else if (type != static_cast<uint8_t>(NetworkPacketType::KeepAlive)) {
        MIRN_LOG_DEBUG("No matching NetworkPacketType for value %u", type);
    }
}

void receive_loop(const LoopState& s) {
    const int fd = s.transport->fd();
    LastSeenTable lastSeen;
    uint8_t buffer[kMaxDatagramSize];
    while (s.running->load()) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {s.wakeFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            MIRN_LOG_ERROR("Link receive wait failed: %s", std::strerror(errno));
            return;
        }
        while (s.running->load()) {
            sockaddr_storage from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (n < 0) break;  // nothing more waiting
            if (n < 2) continue;
            const SocketAddress sender = SocketAddress::fromSockaddr(reinterpret_cast<sockaddr*>(&from), fromLength);
            if (auto received = s.transport->process(buffer, static_cast<size_t>(n), sender, lastSeen)) route(s, std::move(*received));
        }
    }
}

}  // namespace

std::unique_ptr<ReceiveThread> ReceiveThread::New::start(std::shared_ptr<LinkTransport> transport,
                                                         std::shared_ptr<const LinkRouting> routing,
                                                         std::shared_ptr<LinkStats> stats, bool forwardToRelay,
                                                         PeerToPeerSink peerToPeer, LinkError* error) {
    std::unique_ptr<ReceiveThread> handle(new ReceiveThread());
    handle->wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (handle->wakeFd_ < 0) {
        error->kind = LinkError::Kind::Io;
        error->inner = InnerError{std::strerror(errno)};
        return nullptr;
    }
    handle->lastReceive_->store(static_cast<int64_t>(Mirn::time_now_ns()));
    LoopState state{std::move(transport), std::move(routing), std::move(stats), forwardToRelay, std::move(peerToPeer),
                    handle->running_, handle->lastReceive_, handle->wakeFd_};
    try {
        handle->thread_ = std::thread([state = std::move(state)] {
            Mirn::set_thread_name("Connection Packet Receiver");
            receive_loop(state);
        });
    } catch (const std::system_error& e) {
        error->kind = LinkError::Kind::Io;
        error->inner = InnerError{e.what()};
        return nullptr;  // the destructor closes the wake-up
    }
    return handle;
}

ReceiveThread::~ReceiveThread() {
    running_->store(false);
    if (wakeFd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
    }
    if (thread_.joinable()) thread_.join();
    if (wakeFd_ >= 0) close(wakeFd_);
}

}  // namespace Mirn::Transport
