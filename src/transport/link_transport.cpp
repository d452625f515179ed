/*
 * Ties a link's socket to where it sends and decides which received datagrams get through. A
 * tunnel, when there is one, takes over both directions; otherwise a fixed destination is compared
 * with the sender, and a learned set admits senders up to its limit. For a learned set, process
 * first drops stale senders, then calls heard, then takesLltpFrom for frames, and last refreshes
 * the caller's lastSeen table. That order matters, since heard renews the time by which
 * takesLltpFrom judges whether the holder of the frames is silent.
 */
#include "transport/link_transport.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "transport/keep_alive.h"
#include "transport/link_datagram.h"
#include "transport/link_socket.h"
#include "utils/log.h"

namespace Mirn::Transport {

// At a keep-alive period of 333 ms, three periods are 999 ms, just under the limit of 1000 ms.
static_assert(kLltpSenderSilentAfter > 3 * KeepAlive::kPeriod, "a live sender of frames must not count as silent");

bool LearnedDestinations::heard(const SocketAddress& sender, std::chrono::steady_clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (std::find(addresses_.begin(), addresses_.end(), sender) == addresses_.end()) {
        // Only a new sender can be turned away: one already in the set passes even when it is
        // full.
        if (addresses_.size() >= kMaxLearnedSenders) return false;
        addresses_.push_back(sender);
    }
    latest_ = sender;
    // Any datagram type renews the holder's time, so a streamer that sends only keep-alives for a
    // while keeps its hold on the frames.
    if (lltpSender_ && *lltpSender_ == sender) lltpSenderHeard_ = now;
    return true;
}

bool LearnedDestinations::takesLltpFrom(const SocketAddress& sender, std::chrono::steady_clock::time_point now) {
    std::lock_guard lock(mutex_);
    // Reads lltpSender_ without a check, so it may be called only after the test that there is a
    // holder. After 200 ms of silence, a sender on the holder's IP address but another port takes
    // over (limit 150 ms), while one on another IP address is refused until more than 1000 ms have
    // passed.
    const auto silentAfter = [&] {
        return lltpSender_->ipBytes() == sender.ipBytes() ? kLltpSenderRestartAfter : kLltpSenderSilentAfter;
    };
    if (lltpSender_ && !(*lltpSender_ == sender) && now - lltpSenderHeard_ > silentAfter()) {
        MIRN_LOG_INFO("LLTP of this link now comes from %s: %s has been silent", sender.toString().c_str(),
                      lltpSender_->toString().c_str());
        // Clearing the holder lets the block below install the new sender, with a fresh time and a
        // fresh warning.
        lltpSender_.reset();
    }
    if (!lltpSender_) {
        lltpSender_ = sender;
        lltpSenderHeard_ = now;
        otherLltpSenderLogged_ = false;
        return true;
    }
    if (*lltpSender_ == sender) return true;
    if (!otherLltpSenderLogged_) {
        otherLltpSenderLogged_ = true;
        MIRN_LOG_WARN("LLTP from %s dropped: this link takes frames from %s, until it falls silent",
                      sender.toString().c_str(), lltpSender_->toString().c_str());
    }
    return false;
}

void LearnedDestinations::remove(const SocketAddress& sender) {
    std::lock_guard lock(mutex_);
    addresses_.erase(std::remove(addresses_.begin(), addresses_.end(), sender), addresses_.end());
    if (latest_ && *latest_ == sender) latest_.reset();
    // A removed sender gives up the frames as well, so the next sender of LLTP takes them without
    // waiting for a silence limit.
    if (lltpSender_ && *lltpSender_ == sender) lltpSender_.reset();
}

bool LearnedDestinations::contains(const SocketAddress& sender) const {
    std::lock_guard lock(mutex_);
    return std::find(addresses_.begin(), addresses_.end(), sender) != addresses_.end();
}

std::vector<SocketAddress> LearnedDestinations::addresses() const {
    std::lock_guard lock(mutex_);
    return addresses_;
}

std::optional<SocketAddress> LearnedDestinations::replyAddress() const {
    std::lock_guard lock(mutex_);
    return latest_;
}

std::shared_ptr<LinkTransport> LinkTransport::New::create(const SocketAddress& bind, LinkDestination destination,
                                                          const EncryptionSettings* encryption, const TunnelFactory& tunnels,
                                                          LinkError* error) {
    int systemError = 0;
    const int fd = open_udp_socket(bind, &systemError);
    if (fd < 0) {
        error->kind = LinkError::Kind::Io;
        error->inner = InnerError{std::strerror(systemError)};
        return nullptr;
    }
    return adopt(fd, std::move(destination), encryption, tunnels, error);
}

std::shared_ptr<LinkTransport> LinkTransport::New::adopt(int fd, LinkDestination destination,
                                                         const EncryptionSettings* encryption, const TunnelFactory& tunnels,
                                                         LinkError* error) {
    std::shared_ptr<LinkTransport> transport(new LinkTransport());
    // Stored before anything can fail: on each early return below, the transport's destructor
    // closes the socket.
    transport->fd_ = fd;
    transport->destination_ = std::move(destination);
    if (encryption) {
        if (!tunnels) {
            WgError wg;
            wg.kind = WgError::Kind::CreateTunnel;
            wg.payload = "encrypted links are not available in this build";
            error->kind = LinkError::Kind::Tunnel;
            error->tunnel = std::move(wg);
            return nullptr;
        }
        std::optional<SocketAddress> remote;
        // With a learned set, remote stays empty and the tunnel starts without a peer address from
        // here.
        if (const auto* fixed = std::get_if<SocketAddress>(&transport->destination_)) remote = *fixed;
        transport->tunnel_ = tunnels(*encryption, fd, remote, error);
        if (!transport->tunnel_) return nullptr;
    }
    return transport;
}

LinkTransport::~LinkTransport() {
    tunnel_.reset();  // before the socket it sends on
    if (fd_ >= 0) close(fd_);
}

SocketAddress LinkTransport::localAddress() const { return local_address(fd_); }

void LinkTransport::send(const uint8_t* data, size_t size) const {
    if (tunnel_) {
        tunnel_->send(data, size);
        return;
    }
    if (const auto* fixed = std::get_if<SocketAddress>(&destination_)) {
        send_to(fd_, data, size, *fixed);
        return;
    }
    // Until a first sender has been heard, or after the latest one was removed, there is no reply
    // address and the datagram is dropped without a trace.
    if (auto to = std::get<std::shared_ptr<LearnedDestinations>>(destination_)->replyAddress()) send_to(fd_, data, size, *to);
}

std::optional<ReceivedDatagram> LinkTransport::process(const uint8_t* data, size_t size, const SocketAddress& sender,
                                                       LastSeenTable& lastSeen) {
    if (tunnel_) {
        auto received = tunnel_->receive(data, size, sender);
        // The last byte is the packet type, so anything shorter than two bytes carries no payload.
        if (!received || received->payload.size() < 2) return std::nullopt;
        SocketAddress from = sender;
        // The inner address replaces only the IP part; the port remains that of the outer
        // datagram. The tunnel gives the address in network order, hence the conversion.
        if (received->innerSource) from = SocketAddress::ipv4(ntohl(*received->innerSource), sender.port());
        return ReceivedDatagram{std::move(received->payload), from};
    }
    if (const auto* fixed = std::get_if<SocketAddress>(&destination_)) {
        if (!(sender == *fixed)) {
            MIRN_LOG_TRACE("Dropped a datagram from %s: this link talks to %s only", sender.toString().c_str(),
                           fixed->toString().c_str());
            return std::nullopt;
        }
        return ReceivedDatagram{std::vector<uint8_t>(data, data + size), sender};
    }
    auto& learned = std::get<std::shared_ptr<LearnedDestinations>>(destination_);
    const auto now = std::chrono::steady_clock::now();
    // Forget the silent ones first, so that a full set makes room for a new sender.
    for (const SocketAddress& stale : stale_source_addresses(lastSeen, now)) {
        // This sender has just spoken again after a long silence. Removing it would also take away
        // its hold on the frames; its lastSeen entry is renewed further down instead.
        if (stale == sender) continue;
        learned->remove(stale);
        // Goes together with the removal above, so that the table does not report the same sender
        // as stale again at the next datagram.
        std::erase_if(lastSeen, [&](const auto& entry) { return entry.first == stale; });
    }
    if (!learned->heard(sender, now)) {
        MIRN_LOG_TRACE("Dropped a datagram from %s: already %zu senders on this link", sender.toString().c_str(),
                       kMaxLearnedSenders);
        return std::nullopt;
    }
    // The type byte stands at the end of the datagram, and an empty datagram has none, so the size
    // is tested first.
    if (size > 0 && data[size - 1] == static_cast<uint8_t>(NetworkPacketType::Lltp) && !learned->takesLltpFrom(sender, now)) {
        return std::nullopt;
    }
    auto entry = std::find_if(lastSeen.begin(), lastSeen.end(), [&](const auto& e) { return e.first == sender; });
    if (entry != lastSeen.end()) entry->second = now;
    else lastSeen.emplace_back(sender, now);
    return ReceivedDatagram{std::vector<uint8_t>(data, data + size), sender};
}

}  // namespace Mirn::Transport
