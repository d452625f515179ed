/*
 * Runs one UDP socket in both directions. Sends happen on the calling thread and wait briefly when
 * the socket buffer is full, while one receive thread polls the socket, drains it, splits each
 * datagram and offers the payload to the queue of its type. The atomic running_ flag starts that
 * thread once and later ends it.
 */
#include "transport/udp_link.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "transport/link_socket.h"
#include "utils/log.h"
#include "utils/thread.h"

namespace Mirn::Transport {

int create_link_socket(const SocketAddress& bind) {
    int error = 0;
    const int fd = open_udp_socket(bind, &error);
    if (fd < 0) MIRN_LOG_ERROR("Failed to set up link socket on %s: %s", bind.toString().c_str(), std::strerror(error));
    return fd;
}

std::shared_ptr<UdpLink> UdpLink::New::create(Config::LinkSettings settings, uint8_t linkIndex, const SocketAddress& bind,
                                              std::optional<SocketAddress> destination) {
    const int fd = create_link_socket(bind);
    if (fd < 0) return nullptr;
    // The constructor is private, so std::make_shared cannot be used here. From now on the link
    // owns the descriptor.
    std::shared_ptr<UdpLink> link(new UdpLink());
    link->settings_ = std::move(settings);
    link->linkIndex_ = linkIndex;
    link->fd_ = fd;
    link->destination_ = destination;
    return link;
}

UdpLink::~UdpLink() {
    running_.store(false);
    // Join before closing: the thread still uses fd_, and a closed descriptor number could be
    // given to another file.
    if (receiver_.joinable()) receiver_.join();
    if (fd_ >= 0) close(fd_);
}

void UdpLink::sendTo(const SharedBytes& datagram, const SocketAddress& to) {
    // A full socket buffer on a non-blocking socket: wait briefly for room rather than lose the
    // datagram on our own side of the wire.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (sendto(fd_, datagram->data(), datagram->size(), 0, to.sockaddrPtr(), to.length) >= 0) return;
        if (errno != EAGAIN && errno != EWOULDBLOCK) break;
        pollfd p{fd_, POLLOUT, 0};
        // 100 attempts of up to 10 ms each bound the wait to about one second; then the datagram
        // counts as a send error.
        poll(&p, 1, 10);
    }
    sendErrors_.fetch_add(1);
    MIRN_LOG_TRACE("Datagram to %s not sent: %s", to.toString().c_str(), std::strerror(errno));
}

void UdpLink::sendDatagram(const SharedBytes& datagram) {
    // Without a destination this does nothing and counts no error.
    if (destination_) sendTo(datagram, *destination_);
}

void UdpLink::startReceiving(std::shared_ptr<ReceiveQueues> queues) {
    // A second call returns here, as assigning to a running std::thread would end the process.
    if (running_.exchange(true)) return;
    // Set before the thread starts, because receiveLoop reads it without a lock.
    queues_ = std::move(queues);
    receiver_ = std::thread([this] {
        Mirn::set_thread_name("Connection Packet Receiver");
        receiveLoop();
    });
}

SocketAddress UdpLink::localAddress() const { return local_address(fd_); }

void UdpLink::receiveLoop() {
    while (running_.load()) {
        pollfd p{fd_, POLLIN, 0};
        // The 100 ms timeout lets an idle thread notice that running_ was cleared.
        if (poll(&p, 1, 100) <= 0) continue;
        while (true) {
            // The buffer is handed on to split_datagram, so each receive needs a new one.
            auto buffer = std::make_shared<std::vector<uint8_t>>(kMaxDatagramSize);
            sockaddr_storage from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n = recvfrom(fd_, buffer->data(), buffer->size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            // Usually the socket is drained; go back to poll.
            if (n < 0) break;
            buffer->resize(static_cast<size_t>(n));
            auto split = split_datagram(std::move(buffer));
            if (!split) continue;
            if (!queues_->of(split->type)) {
                if (split->type >= 8) MIRN_LOG_DEBUG("No matching NetworkPacketType for value");
                continue;
            }
            QueuedDatagram item;
            item.sender = SocketAddress::fromSockaddr(reinterpret_cast<sockaddr*>(&from), fromLength);
            item.payload = std::move(split->payload);
            queues_->offer(split->type, std::move(item));
        }
    }
}

}  // namespace Mirn::Transport
