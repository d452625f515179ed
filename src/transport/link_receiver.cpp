/*
 * Moves datagrams from one link's socket to their consumers on a dedicated thread. start()
 * prepares the wake-up descriptor and the shared flags, then hands the thread its own LoopState;
 * receive_loop() sleeps in poll, drains the socket, and passes what the transport accepts to
 * route(), which picks the consumer by type. The handle and the thread share the running flag and
 * the last receive time through shared pointers, while the wake-up descriptor belongs to the
 * handle alone, so the destructor must join before closing it.
 */
#include "transport/link_receiver.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "utils/chrono.h"
#include "utils/log.h"
#include "utils/thread.h"

namespace Mirn::Transport {
namespace {

struct LoopState {
    // This share keeps the transport, and with it the socket the loop reads, alive for as long as
    // the thread runs.
    std::shared_ptr<LinkTransport> transport;
    std::shared_ptr<const LinkRouting> routing;
    std::shared_ptr<LinkStats> stats;
    bool forwardToRelay = false;
    PeerToPeerSink peerToPeer;
    std::shared_ptr<std::atomic<bool>> running;
    std::shared_ptr<std::atomic<int64_t>> lastReceive;
    int wakeFd = -1;
};

// When a datagram reached this host, on time_now_ns's clock: the kernel's receive stamp
// (SO_TIMESTAMPNS, on the real-time clock) carried over by the two clocks' present distance. A
// stamp from after now (the real-time clock was set back meanwhile) counts as now. Without a
// stamp, now.
int64_t arrival_ns(const msghdr& message, int64_t nowNs) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(const_cast<msghdr*>(&message), c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
        timespec stamp{};
        // Copied out rather than read through a cast pointer, since control data need not be
        // aligned for a timespec.
        std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
        timespec real{};
        clock_gettime(CLOCK_REALTIME, &real);
        // The nanosecond part may be negative and the sum still comes out right: real 100.2 s and
        // stamp 99.9 s give 1,000,000,000 - 700,000,000 = 300,000,000 ns, so the arrival is 0.3 s
        // before nowNs. The clamp also keeps the result from going below zero.
        const int64_t agoNs = (static_cast<int64_t>(real.tv_sec) - stamp.tv_sec) * 1'000'000'000 + (real.tv_nsec - stamp.tv_nsec);
        return nowNs - std::clamp<int64_t>(agoNs, 0, nowNs);
    }
    return nowNs;
}

void route(const LoopState& s, ReceivedDatagram received, int64_t arrivalNs) {
    // This takes the present time, not the arrival stamp: the liveness test sees when the datagram
    // was handled, while arrivals() gets when it came.
    s.lastReceive->store(static_cast<int64_t>(Mirn::time_now_ns()));
    s.stats->arrivals().note(arrivalNs);
    auto whole = std::make_shared<const std::vector<uint8_t>>(std::move(received.bytes));
    if (s.forwardToRelay && s.routing->relay) {
        // Only the shared pointer is copied, so relay and local delivery use the same bytes. A
        // refused relay send is logged and local delivery goes on.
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
    // Owned by this loop and handed to process() on each call, so it needs no lock.
    LastSeenTable lastSeen;
    uint8_t buffer[kMaxDatagramSize];
    // Arrival stamps: a datagram that waited in the socket while this process stood still keeps
    // the time it came (link_silence.h).
    const int on = 1;
    // Failure is tolerated: without stamps arrival_ns() falls back to the present time.
    if (setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) {
        MIRN_LOG_DEBUG("No receive stamps on the link socket: %s", std::strerror(errno));
    }
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(timespec)) + 64];
    while (s.running->load()) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {s.wakeFd, POLLIN, 0}};
        // There is no timeout, so an idle link sleeps until a datagram or the wake-up descriptor
        // rouses it.
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            MIRN_LOG_ERROR("Link receive wait failed: %s", std::strerror(errno));
            return;
        }
        // Checking the flag for each datagram lets the thread stop even while traffic keeps the
        // socket readable.
        while (s.running->load()) {
            sockaddr_storage from{};
            iovec data{buffer, sizeof buffer};
            // Rebuilt for each call because recvmsg overwrites the name and control lengths;
            // reused values could leave too little room for the next sender or stamp.
            msghdr message{};
            message.msg_name = &from;
            message.msg_namelen = sizeof from;
            message.msg_iov = &data;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t n = recvmsg(fd, &message, 0);
            if (n < 0) break;  // nothing more waiting
            // Datagrams of zero or one byte are skipped before they reach the transport or count
            // as a sign of life.
            if (n < 2) continue;
            const int64_t arrivalNs = arrival_ns(message, static_cast<int64_t>(Mirn::time_now_ns()));
            const SocketAddress sender = SocketAddress::fromSockaddr(reinterpret_cast<sockaddr*>(&from), message.msg_namelen);
            if (auto received = s.transport->process(buffer, static_cast<size_t>(n), sender, lastSeen)) {
                route(s, std::move(*received), arrivalNs);
            }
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
    // Starting from now instead of 0 keeps a new connection from looking silent before its first
    // datagram.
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
    // The flag goes first, then the wake-up, so a thread roused by it finds the flag already
    // cleared. The loop never reads the eventfd, so it stays readable and a poll entered late
    // returns at once.
    running_->store(false);
    if (wakeFd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
    }
    // Not joinable when start() failed before the thread existed; the descriptor is still closed
    // below.
    if (thread_.joinable()) thread_.join();
    if (wakeFd_ >= 0) close(wakeFd_);
}

}  // namespace Mirn::Transport
